package com.mavu;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Set;
import java.util.concurrent.ConcurrentHashMap;
import java.util.concurrent.CyclicBarrier;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.regex.Pattern;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/**
 * Sixteen Java threads call the box natives and the remote-programming natives at once, each
 * on a box of its own and on files of its own, through the simulator's state file (named by
 * MAVUKEY_SIM_FILE, which this test writes before the first call): 16 boxes on four ports.
 * Every result must be the one a thread alone gets, and every text read from the shared
 * remote-programming error store must be one whole text that some call stored.
 */
class ConcurrencyTest {
    static final int THREADS = 16;
    static final int ROUNDS = 20;
    static final int PER_PORT = 4;
    static final long FIRST_SERIAL = 6000000;
    static final int MASK = 4;
    static final Pattern COUNTER_MESSAGE = Pattern.compile(
            "Remote programming needs MAVU-BOX programming counter value [0-9]+ instead of [0-9]+\"");

    @TempDir
    Path dir;

    static String port(int t) {
        return "Q" + (t / PER_PORT);
    }

    static ZyJavaApi.ZYBSERIAL serial(int t) {
        return new ZyJavaApi.ZYBSERIAL(FIRST_SERIAL + t, (short) MASK);
    }

    /** The state file: four ports of four boxes (type 3), entry 2 a user data entry. */
    static void writeState(Path file) throws IOException {
        StringBuilder json = new StringBuilder("{ \"ports\": [\n");
        for (int p = 0; p < THREADS / PER_PORT; ++p) {
            json.append(p > 0 ? ",\n" : "").append("  { \"name\": \"Q").append(p)
                    .append("\", \"number\": ").append(20 + p).append(", \"boxes\": [\n");
            for (int b = 0; b < PER_PORT; ++b) {
                int t = p * PER_PORT + b;
                json.append(b > 0 ? ",\n" : "").append("    { \"serial\": ").append(FIRST_SERIAL + t)
                        .append(", \"mask\": ").append(MASK)
                        .append(", \"version\": 3, \"program_count\": 5, \"entries\": [")
                        .append("{ \"ctrl\": \"0x200\", \"firm_code\": ").append(200 + t)
                        .append(", \"user_code\": 0, \"data1\": 0, \"data2\": 0 }, ")
                        .append("{ \"ctrl\": \"0x101\", \"firm_code\": ").append(200 + t)
                        .append(", \"user_code\": 1, \"data1\": 0, \"data2\": 0 }, ")
                        .append("{ \"ctrl\": \"0x302\", \"firm_code\": 0, \"user_code\": 0,")
                        .append(" \"data1\": 0, \"data2\": 0 } ] }");
            }
            json.append("\n  ] }");
        }
        json.append("\n] }\n");
        Files.writeString(file, json.toString(), StandardCharsets.US_ASCII);
    }

    /** One section that replaces the data of entry 2 with value, at the given counter. */
    static byte[] section(int t, int counter, int value) {
        long serial = FIRST_SERIAL + t;
        return new byte[] {(byte) 0x80, (byte) MASK, (byte) serial, (byte) (serial >>> 8),
                (byte) (serial >>> 16), (byte) (serial >>> 24), (byte) counter,
                (byte) (counter >>> 8), (byte) 0x72, (byte) value, (byte) (value >>> 8),
                (byte) (value >>> 16), (byte) (value >>> 24), (byte) value};
    }

    static String storeText(ZyJavaRmtPgm rmt) {
        StringBuffer sb = new StringBuffer();
        int n = rmt.GetLastErrorText(sb);
        return n == sb.length() ? sb.toString() : "(length " + n + " for " + sb + ")";
    }

    static final Set<String> TEXTS = ConcurrentHashMap.newKeySet();

    static boolean wholeText(String text) {
        return TEXTS.contains(text) || COUNTER_MESSAGE.matcher(text).matches();
    }

    /** One thread's rounds; returns the problems found (empty when there are none). */
    String work(int t) throws IOException {
        StringBuilder problems = new StringBuilder();
        ZyJavaRmtPgm rmt = new ZyJavaRmtPgm();
        ZyJavaApi.ZYBSERIAL[] boxes = {serial(t)};
        String[] ports = {port(t)};
        Path context = dir.resolve("context-" + t + ".rtc");
        Path update = dir.resolve("update-" + t + ".rtu");
        Path missing = dir.resolve("missing-" + t + ".rtu");
        for (int round = 0; round < ROUNDS; ++round) {
            ZyJavaApi.ZYBBOXLIST list = new ZyJavaApi.ZYBBOXLIST();
            if (ZyJavaApi.ZybListPort2(1, 0, port(t), list) != 8 + 8 * PER_PORT
                    || list.cBox != PER_PORT
                    || list.azybsr[t % PER_PORT].ulSerial != FIRST_SERIAL + t) {
                problems.append("list, round ").append(round).append('\n');
            }
            ZyJavaApi.ZYBBOXCONFIG config = new ZyJavaApi.ZYBBOXCONFIG();
            if (ZyJavaApi.ZybListBox2(1, 0, 0, port(t), serial(t), config) <= 0) {
                problems.append("config, round ").append(round).append('\n');
            }
            int counter = (int) config.ulProgramCount;

            if (rmt.CreateRemoteContext(context.toString(), boxes, ports, false) <= 0
                    || !Files.readString(context, StandardCharsets.US_ASCII)
                                .startsWith("[MAVU-SYSTEMS Control File]\r\n")) {
                problems.append("context, round ").append(round).append(": ")
                        .append(storeText(rmt)).append('\n');
            }
            String text = storeText(rmt);
            if (!wholeText(text)) {
                problems.append("torn text \"").append(text).append("\"\n");
            }

            int value = 0x10000 * (t + 1) + round;
            Files.writeString(update, RemoteProgrammingTest.updateText(
                    List.of(section(t, counter, value))), StandardCharsets.US_ASCII);
            if (rmt.ExecuteRemoteUpdate(update.toString(), boxes, ports) != 1) {
                problems.append("update, round ").append(round).append(": ")
                        .append(storeText(rmt)).append('\n');
            }
            ZyJavaApi.ZYBBOXDATA data = new ZyJavaApi.ZYBBOXDATA();
            if (ZyJavaApi.ZybListBox2(1, 0, 0, port(t), serial(t), data) <= 0
                    || data.cEntry != 3 || data.azybbxe[2].ulData1 != value
                    || data.azybbxe[1].ulFirmCode != 200 + t) {
                problems.append("data after the update, round ").append(round).append('\n');
            }
            // A section for another counter is refused and changes nothing.
            Files.writeString(update, RemoteProgrammingTest.updateText(
                    List.of(section(t, counter + 1, value + 1))), StandardCharsets.US_ASCII);
            if (rmt.ExecuteRemoteUpdate(update.toString(), boxes, ports) != 0) {
                problems.append("wrong counter accepted, round ").append(round).append('\n');
            }
            if (rmt.ExecuteRemoteUpdate(missing.toString(), boxes, ports) != 0) {
                problems.append("missing file accepted, round ").append(round).append('\n');
            }
            text = storeText(rmt);
            if (!wholeText(text)) {
                problems.append("torn text \"").append(text).append("\"\n");
            }
        }
        return problems.toString();
    }

    @Test
    void sixteenThreadsOnTheirOwnBoxesAndFiles() throws Exception {
        String stateFile = System.getenv("MAVUKEY_SIM_FILE");
        assertNotNull(stateFile, "the test command names the state file in MAVUKEY_SIM_FILE");
        writeState(Path.of(stateFile));

        // The texts a call can store, from one thread first: success and each missing file.
        TEXTS.add("No error.");
        ZyJavaRmtPgm rmt = new ZyJavaRmtPgm();
        for (int t = 0; t < THREADS; ++t) {
            Path missing = dir.resolve("missing-" + t + ".rtu");
            assertEquals(0, rmt.ExecuteRemoteUpdate(missing.toString(),
                    new ZyJavaApi.ZYBSERIAL[] {serial(t)}, new String[] {port(t)}));
            assertEquals(999, rmt.GetLastError());
            TEXTS.add(storeText(rmt));
        }
        assertEquals(THREADS + 1, TEXTS.size(), "each missing file has a text of its own");

        CyclicBarrier start = new CyclicBarrier(THREADS);
        ExecutorService pool = Executors.newFixedThreadPool(THREADS);
        try {
            List<Future<String>> results = new ArrayList<>();
            for (int t = 0; t < THREADS; ++t) {
                final int thread = t;
                results.add(pool.submit(() -> {
                    start.await();
                    return work(thread);
                }));
            }
            for (int t = 0; t < THREADS; ++t) {
                assertEquals("", results.get(t).get(), "thread " + t);
            }
        } finally {
            pool.shutdownNow();
        }
        assertTrue(Files.exists(Path.of(stateFile)));
    }
}
