import com.mavu.key.Box;
import com.mavu.key.BoxId;
import com.mavu.key.Entry;
import com.mavu.key.EntryAccess;
import com.mavu.key.KeyRuntime;
import com.mavu.key.MavuKeyException;
import com.mavu.key.Port;
import java.nio.charset.StandardCharsets;

/**
 * The box API through the com.mavu.key layer, on the built-in simulator: every port and box
 * with its entries, an entry that encrypts and decrypts a buffer, and a failure as the
 * exception it becomes. Run it with nothing but mavukey.jar on the class path:
 *
 *     java --enable-native-access=ALL-UNNAMED -cp build/java/mavukey.jar java/examples/KeyTour.java
 */
public class KeyTour {
    public static void main(String[] args) {
        try (KeyRuntime runtime = KeyRuntime.open()) {
            for (Port port : runtime.ports()) {
                for (BoxId id : port.boxes()) {
                    Box box = runtime.box(id);
                    System.out.printf("%s: type %d, programming counter %d, %d pages%n", id,
                            box.type(), box.programCount(), box.pageCount());
                    for (Entry e : box.entries()) {
                        System.out.printf("  entry %d: %s %d:%d%s%s%n", e.number(), e.kind(),
                                e.firmCode(), e.userCode(),
                                e.limitCounter().isPresent()
                                        ? ", limit counter " + e.limitCounter().getAsInt() : "",
                                e.expirationDate().map(d -> ", expires " + d).orElse(""));
                    }
                }
            }
            try (EntryAccess entry = runtime.access(10, 1, "KeyTour")) {
                byte[] text = "sixteen bytes...".getBytes(StandardCharsets.US_ASCII);
                byte[] secret = entry.encrypt(text, 0x5EED);
                System.out.println("entry 10:1 decrypts its own encryption to \""
                        + new String(entry.decrypt(secret, 0x5EED), StandardCharsets.US_ASCII)
                        + "\"");
            }
            try {
                runtime.box(new BoxId("USB", 1, 4));
            } catch (MavuKeyException e) {
                System.out.println(e.getMessage());
            }
        }
    }
}
