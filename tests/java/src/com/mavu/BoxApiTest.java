package com.mavu;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.charset.StandardCharsets;
import java.util.Arrays;
import java.util.zip.CRC32;
import org.junit.jupiter.api.Test;

/**
 * The box API through its Java classes against the built-in simulator (its default box set:
 * port USB with the boxes 1234567/4 and 2345678/8, port LPT1 with the box 3456789/1, and the
 * network server MAVUSRV). Each test works on boxes and entries of its own, because the
 * simulator keeps its changes for the life of the JVM.
 */
class BoxApiTest {
    static final long LOCAL = 1;

    static ZyJavaApi.ZYBSERIAL serial(long number, int mask) {
        ZyJavaApi.ZYBSERIAL s = new ZyJavaApi.ZYBSERIAL();
        s.ulSerial = number;
        s.usMask = (short) mask;
        return s;
    }

    static String text(byte[] bytes) {
        int n = 0;
        while (n < bytes.length && bytes[n] != 0) {
            ++n;
        }
        return new String(bytes, 0, n, StandardCharsets.US_ASCII);
    }

    static long accessEntry(long firm, long user) {
        ZyJavaApi.ZYBACCESS access = new ZyJavaApi.ZYBACCESS();
        access.lFirmCode = firm;
        access.lUserCode = user;
        access.pszAppName = new StringBuffer("BoxApiTest");
        return ZyJavaApi.ZybAccess2(LOCAL, access);
    }

    @Test
    void opensTheLocalSubsystemAndListsPortsAndBoxes() {
        long h = ZyJavaApi.ZybOpen2(0, 0, null, 0, 0, null);
        assertNotEquals(0, h, "last error " + ZyJavaApi.ZybGetLastError());
        try {
            // The buffer's text is the filter: none matching, the runtime fails (port not
            // found) and the buffer is left empty.
            StringBuffer ports = new StringBuffer("COM");
            assertEquals(0, ZyJavaApi.ZybEnumPorts2(0, 0, ports));
            assertEquals(3, ZyJavaApi.ZybGetLastError());
            assertEquals("", ports.toString());
            ports.append("LP");
            assertNotEquals(0, ZyJavaApi.ZybEnumPorts2(0, 0, ports));
            assertEquals("LPT1", ports.toString());
            ports = new StringBuffer();
            assertNotEquals(0, ZyJavaApi.ZybEnumPorts2(0, 0, ports));
            assertEquals("USB,LPT1", ports.toString());

            ZyJavaApi.ZYBBOXLIST list = new ZyJavaApi.ZYBBOXLIST();
            assertEquals(8 + 2 * 8, ZyJavaApi.ZybListPort2(h, 0, "USB", list));
            assertEquals(2, list.cBox);
            assertEquals(1234567, list.azybsr[0].ulSerial);
            assertEquals(4, list.azybsr[0].usMask);
            assertEquals(2345678, list.azybsr[1].ulSerial);
            assertEquals(0, list.azybsr[2].ulSerial, "beyond cBox: zeros");

            ZyJavaApi.ZYBPORTNAME name = new ZyJavaApi.ZYBPORTNAME();
            assertEquals(48, ZyJavaApi.ZybQueryPort2(h, 0x10, "lpt1", name));
            assertEquals(2, name.lPort);
            assertEquals("LPT1", name.pszPort);

            StringBuffer connector = new StringBuffer();
            assertNotEquals(0, ZyJavaApi.ZybQueryPort2(h, 0x20, "USB", connector));
            assertEquals("C1,05|C3,12", connector.toString());

            ZyJavaApi.ZYBPORT port = new ZyJavaApi.ZYBPORT();
            assertEquals(16, ZyJavaApi.ZybQueryPort2(h, 0, "LPT1", port));
            assertEquals(0x378, port.ulAddress);
        } finally {
            assertEquals(1, ZyJavaApi.ZybClose2(h));
        }
    }

    @Test
    void readsConfigurationDataAndExtendedMemory() {
        ZyJavaApi.ZYBBOXCONFIG config = new ZyJavaApi.ZYBBOXCONFIG();
        assertEquals(20, ZyJavaApi.ZybListBox2(LOCAL, 0, 0, "USB", serial(2345678, 8), config));
        assertEquals(300, config.ulProgramCount);
        assertEquals(128, config.usExtMemSize);
        assertEquals(0x1B, config.ulConfig);

        // The same box by port number (flag 0x08): the port name is ignored.
        ZyJavaApi.ZYBBOXDATA data = new ZyJavaApi.ZYBBOXDATA();
        assertEquals(208, ZyJavaApi.ZybListBox2(LOCAL, 0x08, 1, "ignored", serial(2345678, 8),
                                                data));
        assertEquals(5, data.cEntry);
        assertEquals(20, data.azybbxe[1].ulFirmCode);
        assertEquals(100, data.azybbxe[1].ulData1);
        assertEquals(null, data.azybbxe[5]);

        ZyJavaApi.ZYBEXTMEM page = new ZyJavaApi.ZYBEXTMEM();
        page.iPage = 0;
        assertEquals(44, ZyJavaApi.ZybListBox2(LOCAL, 0, "USB", serial(2345678, 8), page));
        assertEquals("MavuKey simulated user page 0", text(page.abData));

        ZyJavaApi.ZYBEXTMEM secret = new ZyJavaApi.ZYBEXTMEM();
        secret.fsCtrl = 1;
        secret.iPage = 43;
        secret.abSignature = new byte[] {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, (byte) 0x88};
        assertEquals(44, ZyJavaApi.ZybListBox2(LOCAL, 0, "USB", serial(2345678, 8), secret));
        assertEquals("protected area 3, first page", text(secret.abData));
    }

    @Test
    void accessesAnEntryEncryptsDecryptsAndQueriesIt() {
        long entry = accessEntry(10, 1);
        assertTrue(entry > 0, "last error " + ZyJavaApi.ZybGetLastError());
        try {
            byte[] plain = "sixteen bytes...".getBytes(StandardCharsets.US_ASCII);
            byte[] data = plain.clone();
            ZyJavaApi.ZYBAREA area = new ZyJavaApi.ZYBAREA();
            area.flCtrl = 0x04;  // report the CRC of the plain text
            area.ulSelectCode = 0x5EED;
            ZyJavaApi.pInt out = new ZyJavaApi.pInt();
            assertEquals(1, ZyJavaApi.ZybCrypt2(entry, 0, data, area, out));
            assertFalse(Arrays.equals(plain, data), "the data is transformed in place");
            CRC32 crc = new CRC32();
            crc.update(plain);
            assertEquals(crc.getValue(), area.ulCrc);
            CRC32 cipherCrc = new CRC32();
            cipherCrc.update(data);
            assertEquals((int) cipherCrc.getValue(), out.value);

            area.ulCrc = 0;
            assertEquals(1, ZyJavaApi.ZybCrypt2(entry, 0x01, data, area, out));
            assertArrayEquals(plain, data);
            assertEquals(crc.getValue(), area.ulCrc);

            ZyJavaApi.ZYBBOXENTRY e = new ZyJavaApi.ZYBBOXENTRY();
            assertEquals(20, ZyJavaApi.ZybQueryEntry2(entry, 0, e));
            assertEquals(0x101, e.flCtrl);
            assertEquals(10, e.ulFirmCode);
            assertEquals(1, e.ulUserCode);

            ZyJavaApi.ZYBBOXDATA box = new ZyJavaApi.ZYBBOXDATA();
            assertEquals(208, ZyJavaApi.ZybQueryEntry2(entry, 0, box));
            assertEquals(7, box.cEntry);

            ZyJavaApi.ZYBOPENENTRY open = new ZyJavaApi.ZYBOPENENTRY();
            open.pszPort.append("stale");
            assertEquals(80, ZyJavaApi.ZybQueryEntry2(entry, 0, open));
            assertEquals("USB", open.pszPort.toString());
            assertEquals(1234567, open.zybsr.ulSerial);
            assertEquals(1, open.usEntry);
        } finally {
            assertEquals(1, ZyJavaApi.ZybRelease2(entry));
        }
    }

    @Test
    void programsAnEntryAndAPageAndReadsThemBack() {
        ZyJavaApi.ZYBPROGRAM program = new ZyJavaApi.ZYBPROGRAM();
        program.zybbxe.flCtrl = 0x102;
        program.zybbxe.ulFirmCode = 30;
        program.zybbxe.ulUserCode = 7;
        assertTrue(ZyJavaApi.ZybProgram2(LOCAL, 0x10, "LPT1", serial(3456789, 1), program),
                   "last error " + ZyJavaApi.ZybGetLastError());
        ZyJavaApi.ZYBBOXDATA data = new ZyJavaApi.ZYBBOXDATA();
        assertEquals(208, ZyJavaApi.ZybListBox2(LOCAL, 0, 0, "LPT1", serial(3456789, 1), data));
        assertEquals(3, data.cEntry);
        assertEquals(0x102, data.azybbxe[2].flCtrl);
        assertEquals(7, data.azybbxe[2].ulUserCode);
        long entry = accessEntry(30, 7);
        assertTrue(entry > 0, "the new entry can be accessed");
        assertEquals(1, ZyJavaApi.ZybRelease2(entry));

        ZyJavaApi.ZYBEXTMEM page = new ZyJavaApi.ZYBEXTMEM();
        page.iPage = 1;
        byte[] bytes = "written by BoxApiTest, 32 bytes.".getBytes(StandardCharsets.US_ASCII);
        page.abData = bytes.clone();
        assertNotEquals(0, ZyJavaApi.ZybProgram2(LOCAL, 0, "USB", serial(2345678, 8), page),
                        "last error " + ZyJavaApi.ZybGetLastError());
        ZyJavaApi.ZYBEXTMEM back = new ZyJavaApi.ZYBEXTMEM();
        back.iPage = 1;
        assertEquals(44, ZyJavaApi.ZybListBox2(LOCAL, 0, "USB", serial(2345678, 8), back));
        assertArrayEquals(bytes, back.abData);
    }

    @Test
    void versionsAndTexts() {
        ZyJavaApi.ZYBVERSION own = new ZyJavaApi.ZYBVERSION();
        assertEquals(16, ZyJavaApi.ZybQueryInfo2(LOCAL, 0x14, own));
        assertEquals(6, own.usVersion);
        assertEquals(50, own.usSubVersion);
        assertEquals(3323, own.usBuild);
        assertEquals(2019, own.usYear);

        ZyJavaApi.ZYBVERSION runtime = new ZyJavaApi.ZYBVERSION();
        assertEquals(16, ZyJavaApi.ZybQueryInfo2(LOCAL, 0x10, runtime));
        assertEquals(3, runtime.usCount, "boxes of the simulator");

        StringBuffer info = new StringBuffer("replaced");
        assertNotEquals(0, ZyJavaApi.ZybQueryInfo2(LOCAL, 0, info));
        assertTrue(info.toString().startsWith("MavuKey box simulator"), info.toString());

        StringBuffer system = new StringBuffer();
        assertNotEquals(0, ZyJavaApi.ZybQuerySystem2(LOCAL, 0x20, system, 0));
        assertEquals("MavuKey box simulator", system.toString());

        ZyJavaApi.ZYBSTATUS status = new ZyJavaApi.ZYBSTATUS();
        assertEquals(4, ZyJavaApi.ZybQueryStatus2(LOCAL, 0, status));
        assertEquals(1, status.usFlags);
    }

    @Test
    void memoryHandles() {
        long mem = ZyJavaApi.ZybAllocMem(16, 0);
        assertNotEquals(0, mem);
        byte[] source = {1, 2, 3, 4, 5, 6};
        assertEquals(4, ZyJavaApi.ZybWriteMem(mem, source, 4));
        byte[] target = new byte[8];
        Arrays.fill(target, (byte) 9);
        assertEquals(6, ZyJavaApi.ZybReadMem(mem, target, 6));
        assertArrayEquals(new byte[] {1, 2, 3, 4, 0, 0, 9, 9}, target);
        assertTrue(ZyJavaApi.ZybFreeMem(mem));
        assertFalse(ZyJavaApi.ZybFreeMem(mem));
    }

    @Test
    void networkQueries() {
        long h = ZyJavaApi.ZybOpen2(0, 0, "MAVUSRV", 0, 0, null);
        assertNotEquals(0, h, "last error " + ZyJavaApi.ZybGetLastError());
        try {
            ZyJavaApi.ZYMSERVER server = new ZyJavaApi.ZYMSERVER();
            assertTrue(ZyJavaApi.ZymQueryNetServer(h, 0, server) > 0);
            assertEquals("MAVUSRV", server.pszName.toString());
            assertEquals("MavuKey simulated licence server", server.pszDescription.toString());
            assertEquals(2, server.cAvailCluster);
            assertEquals(0x7F00, server.zybia.aus[6]);

            ZyJavaApi.ZYMCLUSTERMAP map = new ZyJavaApi.ZYMCLUSTERMAP();
            assertEquals(0, ZyJavaApi.ZymQueryNetServer(h, 0x10, map));
            assertEquals(0, ZyJavaApi.ZybGetLastError(), "the map form succeeded");
            assertEquals(0x06, map.abMap[0], "clusters 1 and 2");

            ZyJavaApi.ZYMCLUSTERLIST clusters = new ZyJavaApi.ZYMCLUSTERLIST();
            assertTrue(ZyJavaApi.ZymQueryNetCluster(h, 0, 0, clusters) > 0);
            assertEquals(9, ZyJavaApi.ZybGetLastError());
            assertEquals(2, clusters.cEntry);
            assertEquals("Design", clusters.azymclu[0].szName.toString());
            assertEquals("Render", clusters.azymclu[1].szName.toString());
            assertEquals(20, clusters.azymclu[1].ulFirmCode);

            ZyJavaApi.ZYMUSERLIST users = new ZyJavaApi.ZYMUSERLIST();
            assertEquals(0, ZyJavaApi.ZymQueryNetUser(h, 0, 0, 0, users));
            assertEquals(9, ZyJavaApi.ZybGetLastError());
            assertEquals(4, users.cUser);
            assertEquals(1, users.usVersion);
        } finally {
            assertEquals(1, ZyJavaApi.ZybClose2(h));
        }
    }

    /** One way a call fails: its result must be 0 (or false) and its last error the code. */
    interface Failing {
        long call();
    }

    static void assertFails(int code, Failing f, String what) {
        ZyJavaApi.ZybSetLastError(0);
        assertEquals(0, f.call(), what);
        assertEquals(code, ZyJavaApi.ZybGetLastError(), what);
    }

    @Test
    void errorPathsReturnZeroWithTheirLastError() {
        ZyJavaApi.ZYBPROGRAM unsigned = new ZyJavaApi.ZYBPROGRAM();
        unsigned.abSignature = null;
        ZyJavaApi.ZYBPROGRAM program = new ZyJavaApi.ZYBPROGRAM();
        ZyJavaApi.ZYBEXTMEM wrongKey = new ZyJavaApi.ZYBEXTMEM();
        wrongKey.fsCtrl = 1;
        wrongKey.iPage = 43;

        // Refused by the library itself.
        assertFails(4, () -> ZyJavaApi.ZybOpen2(0, 0x10, null, 0, 0, null), "open entry, no record");
        assertFails(11, () -> ZyJavaApi.ZybQueryInfo2(LOCAL, 0x04, new StringBuffer()),
                    "own version as text");
        assertFails(4, () -> ZyJavaApi.ZybQueryInfo2(LOCAL, 0x13, new ZyJavaApi.ZYBVERSION()),
                    "version with 0x01 and 0x02");
        assertFails(9, () -> ZyJavaApi.ZybApplicationInfo2(LOCAL, 0, null), "application info");
        assertFails(9, () -> ZyJavaApi.ZybProgram2(LOCAL, 0, "USB", serial(2345678, 8),
                                                   new ZyJavaApi.ZYBBOXCONFIG()),
                    "program a configuration");
        assertFails(9, () -> ZyJavaApi.ZybProgram2(LOCAL, 0x80, "USB", serial(2345678, 8),
                                                   program) ? 1 : 0,
                    "program function 0x80");
        assertFails(36, () -> ZyJavaApi.ZybProgram2(LOCAL, 0x20, "USB", serial(2345678, 8),
                                                    unsigned) ? 1 : 0,
                    "program without signature");
        assertFails(4, () -> ZyJavaApi.ZymQueryNetServer(LOCAL, 0x11, new ZyJavaApi.ZYMSERVER()),
                    "server form with 0x10");
        assertFails(4, () -> ZyJavaApi.ZymQueryNetServer(LOCAL, 0x01, new ZyJavaApi.ZYMCLUSTERMAP()),
                    "map form without 0x10");
        assertFails(4, () -> ZyJavaApi.ZybReadMem(LOCAL, new byte[4], 5), "read beyond the array");
        assertFails(4, () -> ZyJavaApi.ZybQueryPort2(LOCAL, 0x10, "USB", new ZyJavaApi.ZYBPORT()),
                    "port name form with a ZYBPORT");
        assertFails(4, () -> ZyJavaApi.ZybListPort2(LOCAL, 0, "USB", null), "list without record");

        // Refused by the runtime.
        assertFails(3, () -> ZyJavaApi.ZybListBox2(LOCAL, 0, 0, "COM9", serial(2345678, 8),
                                                   new ZyJavaApi.ZYBBOXCONFIG()),
                    "unknown port");
        assertFails(6, () -> ZyJavaApi.ZybListBox2(LOCAL, 0, 0, "USB", serial(99, 1),
                                                   new ZyJavaApi.ZYBBOXCONFIG()),
                    "unknown box");
        assertFails(13, () -> ZyJavaApi.ZybListBox2(LOCAL, 0, "USB", serial(2345678, 8), wrongKey),
                    "protected page without its access value");
        assertFails(10, () -> accessEntry(99, 99), "no such entry");
        assertFails(1, () -> ZyJavaApi.ZybQueryEntry2(0x7FFF0000L, 0, new ZyJavaApi.ZYBBOXENTRY()),
                    "unknown handle");

        // The extension's own error.
        ZyExtended.ZyxSetLastError(0);
        assertFalse(ZyExtended.ZyxSetRemoteUpdate("", true));
        assertEquals(4, ZyExtended.ZyxGetLastError());
        assertEquals(0, ZyExtended.ZyxGetRemoteContext2(null, null));
        assertEquals(4, ZyExtended.ZyxGetLastError());
    }

    // The one exception a native lets through: the record forms of ZyExtended look their
    // objects' fields up by name, and an object without them raises NoSuchFieldError.
    @Test
    void extensionRecordFormsGivenAnObjectOfAnotherClassThrowNoSuchFieldError() {
        ZyExtended.ZYXTRANSFERRESULT result = new ZyExtended.ZYXTRANSFERRESULT();
        assertThrows(NoSuchFieldError.class,
                     () -> ZyExtended.ZyxGetRemoteContext2(new Object(), result));
        assertThrows(NoSuchFieldError.class,
                     () -> ZyExtended.ZyxSetRemoteUpdate2("not a request", result));
    }

    @Test
    void selectionWithARecordIsCopiedBack() {
        long entry = accessEntry(20, 1);
        assertTrue(entry > 0, "last error " + ZyJavaApi.ZybGetLastError());
        try {
            ZyJavaApi.ZYBSELECT select = new ZyJavaApi.ZYBSELECT();
            select.cbInit = 3;
            select.abInit[0] = 'a';
            select.abInit[1] = 'b';
            select.abInit[2] = 'c';
            assertEquals(1, ZyJavaApi.ZybSelect2(entry, 0x40, 0x1234, select));
            assertEquals(entry, select.ulCacheId);
            CRC32 crc = new CRC32();
            crc.update(new byte[] {'a', 'b', 'c'});
            assertEquals(crc.getValue(), select.ulCrc);
            assertEquals(1, ZyJavaApi.ZybUnSelect2(entry));
            assertNotNull(select.abInit);
        } finally {
            ZyJavaApi.ZybRelease2(entry);
        }
    }
}
