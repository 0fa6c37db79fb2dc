import com.mavu.ZyJavaApi;
import com.mavu.ZyJavaRmtPgm;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;

/**
 * Remote programming of two boxes, end to end, on the built-in box simulator:
 *
 * <ol>
 *   <li>writes the context file of the boxes 4-1234567 and 8-2345678 on port USB and shows it
 *       decoded;
 *   <li>builds an update for them (a new entry, a limit-counter change, an expiration date and
 *       an extended-memory page), with the programming counters the boxes have now;
 *   <li>executes it: the library describes every change and verifies each box;
 *   <li>writes the context again and shows the boxes after.
 * </ol>
 *
 * <p>Decoding and building go through the {@code mavukey} command (system property
 * {@code mavukey.tool}, else {@code mavukey} on the PATH); the files go to the folder named by
 * {@code mavukey.demo.dir}, where they stay, else to a new temporary folder, removed at the end.
 * Run it with mavukey.jar on the class
 * path:
 *
 * <pre>java -cp mavukey.jar -Dmavukey.tool=build/tools/mavukey RemoteDemo.java</pre>
 */
public class RemoteDemo {
    static final String PORT = "USB";
    static final long LOCAL = 1;

    static String tool = System.getProperty("mavukey.tool", "mavukey");

    static ZyJavaApi.ZYBSERIAL serial(long number, int mask) {
        ZyJavaApi.ZYBSERIAL s = new ZyJavaApi.ZYBSERIAL();
        s.ulSerial = number;
        s.usMask = (short) mask;
        return s;
    }

    static void heading(String text) {
        System.out.println();
        System.out.println("== " + text);
        System.out.flush();
    }

    /** Runs the mavukey command with the arguments; its output goes to ours. */
    static void mavukey(String... args) throws IOException, InterruptedException {
        List<String> command = new ArrayList<>();
        command.add(tool);
        command.addAll(List.of(args));
        System.out.println("$ mavukey " + String.join(" ", args));
        System.out.flush();
        Process process = new ProcessBuilder(command).inheritIO().start();
        int code = process.waitFor();
        if (code != 0) {
            throw new IllegalStateException("mavukey " + args[0] + " failed with exit code " + code);
        }
    }

    static String lastError(ZyJavaRmtPgm rmt) {
        StringBuffer text = new StringBuffer();
        rmt.GetLastErrorText(text);
        return rmt.GetLastError() + " (" + text + ")";
    }

    /**
     * The box's programming counter and the change counts of its Entry 2 and Entry 4 (entries
     * count from 1, as the change lines and the update JSON count them), read through the box API.
     */
    static long[] counters(ZyJavaApi.ZYBSERIAL box) {
        ZyJavaApi.ZYBBOXCONFIG config = new ZyJavaApi.ZYBBOXCONFIG();
        ZyJavaApi.ZYBBOXDATA data = new ZyJavaApi.ZYBBOXDATA();
        if (ZyJavaApi.ZybListBox2(LOCAL, 0, 0, PORT, box, config) == 0
                || ZyJavaApi.ZybListBox2(LOCAL, 0, 0, PORT, box, data) == 0) {
            throw new IllegalStateException("box " + box.usMask + "-" + box.ulSerial
                    + " cannot be read: runtime error " + ZyJavaApi.ZybGetLastError());
        }
        long[] changes = new long[10];
        for (int i = 0; i < data.cEntry && i < 10; ++i) {
            ZyJavaApi.ZYBBOXENTRY e = data.azybbxe[i];
            changes[(int) (e.flCtrl & 0xF)] = e.ulData2 & 0xFF;
        }
        // changes is indexed by the entry's slot, Entry n being slot n - 1.
        return new long[] {config.ulProgramCount, changes[1], changes[3]};
    }

    public static void main(String[] args) throws Exception {
        // With mavukey.demo.dir the files stay there to be looked at; else they go in a
        // temporary folder of the demo's own, removed again at the end.
        String chosen = System.getProperty("mavukey.demo.dir");
        Path dir = chosen != null ? Path.of(chosen) : Files.createTempDirectory("mavukey-demo");
        int status;
        try {
            Files.createDirectories(dir);
            status = run(dir);
        } finally {
            if (chosen == null) {
                removeAll(dir);
            }
        }
        System.exit(status);
    }

    /** Removes a folder and everything in it. */
    static void removeAll(Path dir) throws IOException {
        try (var paths = Files.walk(dir)) {
            for (Path p : (Iterable<Path>) paths.sorted(java.util.Comparator.reverseOrder())::iterator) {
                Files.deleteIfExists(p);
            }
        }
    }

    /** Both sides of remote programming in `dir`; the exit status. */
    static int run(Path dir) throws Exception {
        Path context = dir.resolve("boxes.rtc");
        Path spec = dir.resolve("update.json");
        Path update = dir.resolve("update.rtu");
        Path after = dir.resolve("boxes-after.rtc");

        ZyJavaRmtPgm rmt = new ZyJavaRmtPgm();
        ZyJavaApi.ZYBSERIAL[] boxes = {serial(1234567, 4), serial(2345678, 8)};
        String[] ports = {PORT, PORT};

        heading("1. Context file of two boxes: " + context);
        int size = rmt.CreateRemoteContext(context.toString(), boxes, ports, false);
        System.out.println("CreateRemoteContext: " + size + " bytes of records, last error "
                + lastError(rmt));
        if (size == 0) {
            return 1;
        }
        mavukey("decode", context.toString());

        heading("2. An update for them: " + update);
        long[] older = counters(boxes[0]);
        long[] newer = counters(boxes[1]);
        String json = String.join("\n",
                "{\"sections\": [",
                "  {\"serial\": 1234567, \"mask\": 4, \"counter\": " + older[0] + ", \"commands\": [",
                "    {\"op\": \"entry\", \"entry\": 8, \"firm_code\": 10, \"user_code\": 9,"
                        + " \"signature\": \"A1A2A3A4A5A6A7A8\"},",
                "    {\"op\": \"change-limit-counter\", \"entry\": 4, \"change\": -2, \"check\": "
                        + older[2] + "},",
                "    {\"op\": \"add-expiry\", \"entry\": 2, \"expires\": \"2029-06-30\"}",
                "  ]},",
                "  {\"serial\": 2345678, \"mask\": 8, \"counter\": " + newer[0] + ", \"commands\": [",
                "    {\"op\": \"set-limit-counter\", \"entry\": 2, \"counter\": 500, \"check\": "
                        + newer[1] + "},",
                "    {\"op\": \"page\", \"page\": 0, \"data\": \""
                        + hex("Written by RemoteDemo", 32) + "\"}",
                "  ]}",
                "]}",
                "");
        Files.writeString(spec, json, StandardCharsets.UTF_8);
        System.out.print(json);
        mavukey("update", "build", spec.toString(), "-o", update.toString());
        mavukey("decode", update.toString());

        heading("3. Executing the update (change descriptions and verification)");
        int updated = rmt.ExecuteRemoteUpdate(update.toString(), boxes, ports);
        System.out.println("ExecuteRemoteUpdate: " + updated + " boxes updated, last error "
                + lastError(rmt));
        System.out.println("Verification writes one line for each difference between what the"
                + " update should have left on a box and what the box reports; none above means"
                + " both boxes hold what was programmed.");

        heading("4. The boxes after: " + after);
        size = rmt.CreateRemoteContext(after.toString(), boxes, ports, false);
        System.out.println("CreateRemoteContext: " + size + " bytes of records, last error "
                + lastError(rmt));
        mavukey("decode", after.toString());
        return updated == boxes.length && rmt.GetLastError() == 0 ? 0 : 1;
    }

    /** The text's bytes as hexadecimal, zero-padded to n bytes. */
    static String hex(String text, int n) {
        byte[] bytes = text.getBytes(StandardCharsets.US_ASCII);
        StringBuilder out = new StringBuilder();
        for (int i = 0; i < n; ++i) {
            out.append(String.format("%02X", i < bytes.length ? bytes[i] : 0));
        }
        return out.toString();
    }
}
