import com.mavu.ZyJavaApi;
import java.nio.charset.StandardCharsets;

/**
 * A short tour of the box API on the built-in simulator: the ports, the boxes on a port, one
 * box's configuration and entries, and an entry accessed by firm and user code that encrypts
 * and decrypts a buffer. Run it with nothing but mavukey.jar on the class path:
 *
 *     java -cp build/java/mavukey.jar java/examples/BoxTour.java
 */
public class BoxTour {
    static final long LOCAL = 1;  // the local subsystem

    static ZyJavaApi.ZYBSERIAL serial(long number, int mask) {
        ZyJavaApi.ZYBSERIAL s = new ZyJavaApi.ZYBSERIAL();
        s.ulSerial = number;
        s.usMask = (short) mask;
        return s;
    }

    static void fail(String what) {
        System.out.println(what + " failed: last error " + ZyJavaApi.ZybGetLastError());
        System.exit(1);
    }

    public static void main(String[] args) {
        StringBuffer ports = new StringBuffer();
        if (ZyJavaApi.ZybEnumPorts2(LOCAL, 0, ports) == 0) {
            fail("ZybEnumPorts2");
        }
        System.out.println("ports: " + ports);

        ZyJavaApi.ZYBBOXLIST list = new ZyJavaApi.ZYBBOXLIST();
        if (ZyJavaApi.ZybListPort2(LOCAL, 0, "USB", list) == 0) {
            fail("ZybListPort2");
        }
        for (int i = 0; i < list.cBox; ++i) {
            ZyJavaApi.ZYBSERIAL box = list.azybsr[i];
            ZyJavaApi.ZYBBOXCONFIG config = new ZyJavaApi.ZYBBOXCONFIG();
            if (ZyJavaApi.ZybListBox2(LOCAL, 0, 0, "USB", box, config) == 0) {
                fail("ZybListBox2");
            }
            System.out.printf("USB box %d-%d: programming counter %d, %d bytes of extended memory%n",
                              Short.toUnsignedInt(box.usMask), box.ulSerial, config.ulProgramCount,
                              Short.toUnsignedInt(config.usExtMemSize));
        }

        ZyJavaApi.ZYBBOXDATA data = new ZyJavaApi.ZYBBOXDATA();
        if (ZyJavaApi.ZybListBox2(LOCAL, 0, 0, "USB", serial(1234567, 4), data) == 0) {
            fail("ZybListBox2");
        }
        for (int i = 0; i < data.cEntry; ++i) {
            ZyJavaApi.ZYBBOXENTRY e = data.azybbxe[i];
            System.out.printf("  entry %d: control 0x%X, firm code %d, user code %d%n", i + 1,
                              e.flCtrl, e.ulFirmCode, e.ulUserCode);
        }

        ZyJavaApi.ZYBACCESS access = new ZyJavaApi.ZYBACCESS();
        access.lFirmCode = 10;
        access.lUserCode = 1;
        access.pszAppName = new StringBuffer("BoxTour");
        long entry = ZyJavaApi.ZybAccess2(LOCAL, access);
        if (entry <= 0) {
            fail("ZybAccess2");
        }
        byte[] text = "sixteen bytes...".getBytes(StandardCharsets.US_ASCII);
        ZyJavaApi.ZYBAREA area = new ZyJavaApi.ZYBAREA();
        area.ulSelectCode = 0x5EED;
        ZyJavaApi.pInt crc = new ZyJavaApi.pInt();
        if (ZyJavaApi.ZybCrypt2(entry, 0, text, area, crc) == 0) {
            fail("ZybCrypt2 (encrypt)");
        }
        StringBuilder hex = new StringBuilder();
        for (byte b : text) {
            hex.append(String.format("%02X", b));
        }
        if (ZyJavaApi.ZybCrypt2(entry, 0x01, text, area, crc) == 0) {
            fail("ZybCrypt2 (decrypt)");
        }
        System.out.println("entry 10:1 encrypts \"sixteen bytes...\" to " + hex
                           + " and decrypts it to \""
                           + new String(text, StandardCharsets.US_ASCII) + "\"");
        ZyJavaApi.ZybRelease2(entry);
    }
}
