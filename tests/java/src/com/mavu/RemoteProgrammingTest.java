package com.mavu;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/**
 * Remote programming through com.mavu.ZyJavaRmtPgm and com.mavu.ZyExtended against the
 * built-in simulator (port USB with the boxes 4-1234567 and 8-2345678, port LPT1 with
 * 1-3456789). The simulator keeps its changes for the life of the JVM, so every test reads the
 * programming counters it needs from the boxes and programs entries of its own.
 */
class RemoteProgrammingTest {
    static final long LOCAL = 1;
    static final String NOT_ON_PORT = "A MavuBox with the specified Serial Number was not found (18).";
    static final String NOT_IN_FILE = "Box not found in RTU file.";

    @TempDir
    Path dir;

    final ZyJavaRmtPgm rmt = new ZyJavaRmtPgm();

    static ZyJavaApi.ZYBSERIAL serial(long number, int mask) {
        ZyJavaApi.ZYBSERIAL s = new ZyJavaApi.ZYBSERIAL();
        s.ulSerial = number;
        s.usMask = (short) mask;
        return s;
    }

    static final ZyJavaApi.ZYBSERIAL OLDER = serial(1234567, 4);
    static final ZyJavaApi.ZYBSERIAL NEWER = serial(2345678, 8);
    static final ZyJavaApi.ZYBSERIAL OLDEST = serial(3456789, 1);
    static final ZyJavaApi.ZYBSERIAL ABSENT = serial(7777777, 4);

    String errorText() {
        StringBuffer sb = new StringBuffer();
        rmt.GetLastErrorText(sb);
        return sb.toString();
    }

    void expectError(int code, String text) {
        assertEquals(code, rmt.GetLastError(), () -> "text: " + errorText());
        assertEquals(text, errorText());
    }

    static ZyJavaApi.ZYBBOXDATA data(String port, ZyJavaApi.ZYBSERIAL box) {
        ZyJavaApi.ZYBBOXDATA data = new ZyJavaApi.ZYBBOXDATA();
        assertEquals(208, ZyJavaApi.ZybListBox2(LOCAL, 0, 0, port, box, data));
        return data;
    }

    static int counter(String port, ZyJavaApi.ZYBSERIAL box) {
        ZyJavaApi.ZYBBOXCONFIG config = new ZyJavaApi.ZYBBOXCONFIG();
        assertEquals(20, ZyJavaApi.ZybListBox2(LOCAL, 0, 0, port, box, config));
        return (int) config.ulProgramCount;
    }

    /** The entry of the box with entry number j, or null. */
    static ZyJavaApi.ZYBBOXENTRY entry(String port, ZyJavaApi.ZYBSERIAL box, int j) {
        ZyJavaApi.ZYBBOXDATA data = data(port, box);
        for (int i = 0; i < data.cEntry; ++i) {
            if ((data.azybbxe[i].flCtrl & 0xF) == j && (data.azybbxe[i].flCtrl & 0xF00) != 0) {
                return data.azybbxe[i];
            }
        }
        return null;
    }

    // ---- update files, written the simplest way a writer may: unpacked blocks ----

    static final String ALPHABET = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

    static int crc16Arc(byte[] data, int n) {
        int crc = 0;
        for (int i = 0; i < n; ++i) {
            crc ^= data[i] & 0xFF;
            for (int b = 0; b < 8; ++b) {
                crc = (crc & 1) != 0 ? (crc >>> 1) ^ 0xA001 : crc >>> 1;
            }
        }
        return crc;
    }

    /** The text form of a record: the record and its CRC, in groups of 5 bits. */
    static String blockText(byte[] record) {
        byte[] block = new byte[record.length + 2];
        System.arraycopy(record, 0, block, 0, record.length);
        int crc = crc16Arc(record, record.length);
        block[record.length] = (byte) crc;
        block[record.length + 1] = (byte) (crc >>> 8);
        int groups = (block.length * 8 + 4) / 5;
        StringBuilder text = new StringBuilder();
        for (int i = 0; i < groups; ++i) {
            int value = 0;
            for (int k = 0; k < 5; ++k) {
                int bit = 5 * i + k;
                if (bit / 8 < block.length && ((block[bit / 8] >> (bit % 8)) & 1) != 0) {
                    value |= 1 << k;
                }
            }
            text.append(ALPHABET.charAt(value));
            if (i % 30 == 29) {
                text.append("\r\n");
            } else if (i % 5 == 4) {
                text.append(' ');
            }
        }
        if (groups % 30 != 0) {
            text.append("\r\n");
        }
        return text.toString();
    }

    static String updateText(List<byte[]> sections) {
        StringBuilder text = new StringBuilder("[MAVU-SYSTEMS Control File]\r\n"
                + "Guid={00070001-0000-1100-8002-0000C06B5161}\r\n"
                + "Specification=MAVU-KEY Remote Programming Update File\r\n"
                + "Version=1.00\r\n\r\n[Contents]\r\n");
        // In a file an empty line does not end a block (the reader skips empty lines): the
        // comment line in front of each block does.
        for (int i = 0; i < sections.size(); ++i) {
            text.append(i > 0 ? "\r\n" : "").append("; section ").append(i + 1).append("\r\n");
            text.append(blockText(sections.get(i)));
        }
        return text.toString();
    }

    Path writeUpdate(String name, List<byte[]> sections) throws IOException {
        Path file = dir.resolve(name);
        Files.writeString(file, updateText(sections), StandardCharsets.US_ASCII);
        return file;
    }

    /** A section with one command that programs entry j anew (firm code, user code 9). */
    static byte[] newEntrySection(ZyJavaApi.ZYBSERIAL box, int counter, int j, int firm) {
        ByteArrayOutputStream out = new ByteArrayOutputStream();
        long s = box.ulSerial;
        out.writeBytes(new byte[] {(byte) 0x80, (byte) box.usMask, (byte) s, (byte) (s >> 8),
                (byte) (s >> 16), (byte) (s >> 24), (byte) counter, (byte) (counter >> 8)});
        out.writeBytes(new byte[] {(byte) (0x20 | j), (byte) firm, (byte) (firm >> 8),
                (byte) (firm >> 16), 9, 0, 0});
        out.writeBytes(new byte[8]);
        return out.toByteArray();
    }

    // ---- the natives of ZyJavaRmtPgm ----

    @Test
    void argumentChecksInTheirOrder() {
        Path file = dir.resolve("refused.rtc");
        String f = file.toString();
        assertEquals(0, rmt.CreateRemoteContext(f, new ZyJavaApi.ZYBSERIAL[0], new String[0], false));
        expectError(4, "Invalid Parameter: 'azybsr' (4).");
        assertEquals(0, rmt.CreateRemoteContext(f, new ZyJavaApi.ZYBSERIAL[] {OLDER, NEWER},
                new String[] {"USB", "USB", "USB"}, false));
        expectError(4, "Invalid Parameter: 'astrPorts' (4).");
        assertEquals(0, rmt.CreateRemoteContext(null, new ZyJavaApi.ZYBSERIAL[] {OLDER},
                new String[] {"USB"}, false));
        expectError(4, "Invalid Parameter: 'strContextFile' (4).");
        assertEquals(0, rmt.CreateRemoteContext(f, new ZyJavaApi.ZYBSERIAL[] {OLDER, null},
                new String[] {"USB", "USB"}, false));
        expectError(4, "Invalid Parameter: 'azybsr' (4).");
        assertEquals(0, rmt.CreateRemoteContext(f, new ZyJavaApi.ZYBSERIAL[] {OLDER},
                new String[] {null}, false));
        expectError(4, "Invalid Parameter: 'astrPorts' (4).");
        assertEquals(0, rmt.CreateRemoteContext(f, null, null, false));
        expectError(4, "Invalid Parameter: 'azybsr' (4).");
        assertFalse(Files.exists(file));
        // The update's file name is checked before the arrays.
        assertEquals(0, rmt.ExecuteRemoteUpdate("", new ZyJavaApi.ZYBSERIAL[0], new String[1]));
        expectError(4, "Invalid Parameter: 'strUpdateFile' (4).");
        assertEquals(0, rmt.ExecuteRemoteUpdate(null, null, null));
        expectError(4, "Invalid Parameter: 'strUpdateFile' (4).");
    }

    @Test
    void contextOfThreeBoxesWithTheSecondMissingWritesNoFile() {
        Path file = dir.resolve("three.rtc");
        assertEquals(0, rmt.CreateRemoteContext(file.toString(),
                new ZyJavaApi.ZYBSERIAL[] {OLDER, ABSENT, NEWER},
                new String[] {"USB", "USB", "USB"}, false));
        expectError(18, NOT_ON_PORT);
        assertFalse(Files.exists(file));
    }

    @Test
    void contextOfTwoBoxesAndAppendingAThird() throws IOException {
        Path file = dir.resolve("boxes.rtc");
        int size = rmt.CreateRemoteContext(file.toString(),
                new ZyJavaApi.ZYBSERIAL[] {OLDER, NEWER}, new String[] {"USB", "USB"}, false);
        assertTrue(size > 0);
        expectError(0, "No error.");
        String text = Files.readString(file, StandardCharsets.US_ASCII);
        assertTrue(text.startsWith("[MAVU-SYSTEMS Control File]\r\n"
                + "Guid={00070000-0000-1100-8002-0000C06B5161}\r\n"
                + "Specification=MAVU-KEY Remote Programming Context File\r\n"), text);
        assertTrue(text.contains("of MavuBox with Serial Number 4-1234567:\r\n"), text);
        assertTrue(text.contains("of MavuBox with Serial Number 8-2345678:\r\n"), text);
        assertTrue(rmt.CreateRemoteContext(file.toString(), new ZyJavaApi.ZYBSERIAL[] {OLDEST},
                new String[] {"LPT1"}, true) > 0);
        String appended = Files.readString(file, StandardCharsets.US_ASCII);
        assertTrue(appended.startsWith(text), "the first two records stay");
        assertTrue(appended.contains(" of MavuBox with Serial Number 1-3456789:\r\n"));
        assertEquals(1, appended.split("\\[MAVU-SYSTEMS", -1).length - 1, "one header");
    }

    @Test
    void updateSkipsTheBoxWithoutSectionAndProgramsTheOthers() throws IOException {
        Path file = writeUpdate("skip.rtu", List.of(
                newEntrySection(OLDER, counter("USB", OLDER), 8, 81),
                newEntrySection(OLDEST, counter("LPT1", OLDEST), 8, 83)));
        assertEquals(2, rmt.ExecuteRemoteUpdate(file.toString(),
                new ZyJavaApi.ZYBSERIAL[] {OLDER, NEWER, OLDEST},
                new String[] {"USB", "USB", "LPT1"}));
        expectError(18, NOT_IN_FILE);
        assertEquals(81, entry("USB", OLDER, 8).ulFirmCode);
        assertEquals(83, entry("LPT1", OLDEST, 8).ulFirmCode);
        assertEquals(null, entry("USB", NEWER, 8));
    }

    @Test
    void counterMismatchGives2205AndTheNextBoxIsProgrammed() throws IOException {
        int older = counter("USB", OLDER);
        int entries = data("USB", OLDER).cEntry;
        Path file = writeUpdate("counter.rtu", List.of(
                newEntrySection(OLDER, older + 2, 9, 91),
                newEntrySection(NEWER, counter("USB", NEWER), 9, 92)));
        assertEquals(1, rmt.ExecuteRemoteUpdate(file.toString(),
                new ZyJavaApi.ZYBSERIAL[] {OLDER, NEWER}, new String[] {"USB", "USB"}));
        expectError(2205, "Remote programming needs MAVU-BOX programming counter value "
                + (older + 2) + " instead of " + older + "\"");
        assertEquals(entries, data("USB", OLDER).cEntry, "the first box was not programmed");
        assertEquals(92, entry("USB", NEWER, 9).ulFirmCode);
        assertEquals(older, counter("USB", OLDER));
    }

    @Test
    void updateStopsAtTheThirdBoxMissingWithTheCountSoFar() throws IOException {
        Path file = writeUpdate("third.rtu", List.of(
                newEntrySection(OLDER, counter("USB", OLDER), 7, 71),
                newEntrySection(NEWER, counter("USB", NEWER), 6, 72)));
        assertEquals(2, rmt.ExecuteRemoteUpdate(file.toString(),
                new ZyJavaApi.ZYBSERIAL[] {OLDER, NEWER, ABSENT},
                new String[] {"USB", "USB", "USB"}));
        expectError(18, NOT_ON_PORT);
        assertEquals(71, entry("USB", OLDER, 7).ulFirmCode);
        assertEquals(72, entry("USB", NEWER, 6).ulFirmCode);
    }

    /**
     * Names with characters of every UTF-8 length, one beyond U+FFFF among them: the context
     * written, the update read and the missing file reported are each the file named, and the
     * error text shows the name as given.
     */
    @Test
    void fileNamesAreTakenWhole() throws IOException {
        assumeTrue("UTF-8".equals(System.getProperty("sun.jnu.encoding")),
                "Java's own file names need a UTF-8 locale");
        String[] names = {"ctx \u00e9", "st\u0101te", "\u65e5\u672c", "\ud83d\ude00",
                "a \ud83d\ude00 \u00e9 b", "two words"};
        int firm = 51;
        int made = 0;
        for (String name : names) {
            Path context = dir.resolve(name + ".rtc");
            int written = rmt.CreateRemoteContext(context.toString(),
                    new ZyJavaApi.ZYBSERIAL[] {NEWER}, new String[] {"USB"}, false);
            assertTrue(written > 0, () -> name + ": " + errorText());
            assertTrue(Files.size(context) > 0, name);

            // Entry 5 made and cleared in turn, so that the box ends as it was.
            int before = counter("USB", NEWER);
            byte[] section = newEntrySection(NEWER, before, 5, firm);
            if (++made % 2 == 0) {
                section = java.util.Arrays.copyOf(section, 9);
                section[8] = 0x15;
            }
            Path update = writeUpdate(name + ".rtu", List.of(section));
            assertEquals(1, rmt.ExecuteRemoteUpdate(update.toString(),
                    new ZyJavaApi.ZYBSERIAL[] {NEWER}, new String[] {"USB"}), errorText());
            assertEquals(before + 1, counter("USB", NEWER), name);

            String missing = dir.resolve(name + " none.rtu").toString();
            assertEquals(0, rmt.ExecuteRemoteUpdate(missing, new ZyJavaApi.ZYBSERIAL[] {NEWER},
                    new String[] {"USB"}));
            assertEquals(999, rmt.GetLastError());
            assertTrue(errorText().contains(missing), errorText());
        }
        // Nothing else came into being: the two files of each name, named exactly.
        try (Stream<Path> listed = Files.list(dir)) {
            List<String> files = listed.map(p -> p.getFileName().toString()).sorted().toList();
            List<String> expected = Stream.of(names).flatMap(n -> Stream.of(n + ".rtc", n + ".rtu"))
                    .sorted().toList();
            assertEquals(expected, files);
        }
    }

    @Test
    void unreadableUpdateFileGives999WithTheComposedFileError() {
        String missing = dir.resolve("none.rtu").toString();
        assertEquals(0, rmt.ExecuteRemoteUpdate(missing, new ZyJavaApi.ZYBSERIAL[] {OLDER},
                new String[] {"USB"}));
        assertEquals(999, rmt.GetLastError());
        String text = errorText();
        assertTrue(text.startsWith("mavuKJni64"), text);
        assertTrue(text.contains("MV1001"), text);
        assertTrue(text.contains("none.rtu"), text);
    }

    @Test
    void lastErrorTextIsCutTo255BytesAndANullBufferGetsNothing() {
        // A file name long enough for a message of more than 255 bytes.
        String missing = dir.resolve("x".repeat(240) + ".rtu").toString();
        assertEquals(0, rmt.ExecuteRemoteUpdate(missing, new ZyJavaApi.ZYBSERIAL[] {OLDER},
                new String[] {"USB"}));
        assertEquals(999, rmt.GetLastError());
        StringBuffer sb = new StringBuffer("x");
        assertEquals(255, rmt.GetLastErrorText(sb));
        assertEquals(256, sb.length());
        assertTrue(sb.toString().startsWith("xmavuKJni64"), sb.toString());
        assertEquals(255, rmt.GetLastErrorText(null));

        assertTrue(rmt.CreateRemoteContext(dir.resolve("ok.rtc").toString(),
                new ZyJavaApi.ZYBSERIAL[] {OLDER}, new String[] {"USB"}, false) > 0);
        assertEquals(9, rmt.GetLastErrorText(null));
        expectError(0, "No error.");
    }

    // ---- ZyExtended: the extension's remote context and update, carried out by the engine ----

    @Test
    void extensionContextInMemoryThenUpdateFromBytes() throws IOException {
        ZyExtended.ZYXCONTEXTREQUEST request = new ZyExtended.ZYXCONTEXTREQUEST();
        request.mpszPortSpec = "USB";
        request.mpzybsrFirst = OLDER;
        request.mcBox = 1;
        request.mfuEntries = 0x3FF;
        ZyExtended.ZYXTRANSFERRESULT result = new ZyExtended.ZYXTRANSFERRESULT();
        int n = ZyExtended.ZyxGetRemoteContext2(request, result);
        assertTrue(n > 0, "extension error " + ZyExtended.ZyxGetLastError());
        assertEquals(1, result.mcBox);
        assertEquals(n, result.mcbTransferSize);
        byte[] bytes = (byte[]) request.mpvDest;
        assertNotNull(bytes);
        assertEquals(n + 1, bytes.length);
        String context = new String(bytes, 0, n, StandardCharsets.US_ASCII);
        assertTrue(context.startsWith("; "), context);
        assertTrue(context.contains("of MavuBox with Serial Number 4-1234567:\r\n"), context);

        byte[] update = updateText(List.of(newEntrySection(OLDER, counter("USB", OLDER), 9, 97)))
                .getBytes(StandardCharsets.US_ASCII);
        ZyExtended.ZYXUPDATEREQUEST apply = new ZyExtended.ZYXUPDATEREQUEST();
        apply.mpszPortSpec = "USB";
        apply.mpzybsrFirst = OLDER;
        apply.mcBox = 1;
        apply.mpvSrc = update;
        ZyExtended.ZYXTRANSFERRESULT applied = new ZyExtended.ZYXTRANSFERRESULT();
        assertTrue(ZyExtended.ZyxSetRemoteUpdate2(apply, applied),
                "extension error " + ZyExtended.ZyxGetLastError());
        assertEquals(1, applied.mcBox);
        assertEquals(update.length, applied.mcbTransferSize);
        assertEquals(97, entry("USB", OLDER, 9).ulFirmCode);
    }

    @Test
    void extensionContextToAFileAndRefusals() throws IOException {
        Path file = dir.resolve("ext.rtc");
        ZyExtended.ZYXCONTEXTREQUEST request = new ZyExtended.ZYXCONTEXTREQUEST();
        request.mpszPortSpec = "LPT1";
        request.mflCtrl = 0x10;
        request.mfuEntries = 0x3FF;
        request.mpvDest = file.toString();
        ZyExtended.ZYXTRANSFERRESULT result = new ZyExtended.ZYXTRANSFERRESULT();
        int n = ZyExtended.ZyxGetRemoteContext2(request, result);
        assertTrue(n > 0, "extension error " + ZyExtended.ZyxGetLastError());
        assertEquals(n, Files.size(file));
        assertTrue(Files.readString(file).contains("of MavuBox with Serial Number 1-3456789:"));

        request.mpzybsrFirst = ABSENT;
        assertEquals(0, ZyExtended.ZyxGetRemoteContext2(request, result));
        assertEquals(6, ZyExtended.ZyxGetLastError());
        request.mpzybsrFirst = null;
        request.mflCtrl = 0x10000;
        assertEquals(0, ZyExtended.ZyxGetRemoteContext2(request, result));
        assertEquals(4, ZyExtended.ZyxGetLastError());

        assertFalse(ZyExtended.ZyxSetRemoteUpdate(dir.resolve("none.rtu").toString(), true));
        assertEquals(1001, ZyExtended.ZyxGetLastError());
    }
}
