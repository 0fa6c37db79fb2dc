package com.mavu;

/**
 * The MavuKey box API: open a box subsystem, list ports and boxes, read and program boxes,
 * access entries, select and crypt, query entries, status, system and version information,
 * and query the network licence manager.
 *
 * <p>Every method is a native of the library {@code mavuKJni64}, which this class loads when
 * it is first used (see {@link LibraryLoader} for where it is looked for). Runtime handles,
 * flag words and other 32-bit runtime values are passed as {@code long}; only their low 32
 * bits reach the runtime. A result of 0 (or {@code false}) means failure, and
 * {@link #ZybGetLastError()} gives the reason. The methods never throw exceptions of their
 * own.
 *
 * <p>The nested record classes carry the data of one call. Their fields keep the runtime's
 * names; unsigned 32-bit values are held in {@code long} fields, unsigned 16-bit values in
 * {@code short} fields (read them with {@link Short#toUnsignedInt(short)}).
 */
public final class ZyJavaApi {
    static {
        LibraryLoader.load();
    }

    private ZyJavaApi() {}

    /** Makes sure the native library is loaded and checked; the other classes call it. */
    static void ensureLoaded() {}

    // ---- library version ----

    /**
     * Appends the library's version text ("Version 6.50b of January 30, 2019") to
     * {@code sb} (which is not cleared first) and returns the text's length in bytes.
     */
    public static native int MavuKJniGetVersionString(StringBuffer sb);

    // ---- natives without records ----

    public static native int ZybGetLastError();

    public static native int ZybSetLastError(long code);

    public static native int ZybClose2(long h);

    public static native int ZybRelease2(long h);

    public static native int ZybUnSelect2(long h);

    public static native int ZybGetVersion2(long v);

    public static native int ZybGetVersion3(long v);

    public static native long ZybAllocMem(long a, long b);

    public static native boolean ZybFreeMem(long a);

    public static native boolean ZybIsComplete(long h);

    public static native int ZybControlSystem2(long a, long b, long c, long d);

    /** Not carried out by this library: sets last error 9 and returns 0. */
    public static native int ZybApplicationInfo2(long h, long flags, Object info);

    // ---- box access ----

    public static native long ZybOpen2(long a, long flags, String text, long d, long e,
                                       ZYBOPENENTRY open);

    public static native long ZybAccess2(long h, ZYBACCESS access);

    public static native int ZybSelect2(long h, long flags, long value, ZYBSELECT select);

    public static native int ZybCrypt2(long h, long flags, byte[] data, ZYBAREA area,
                                       pInt result);

    public static native long ZybReadMem(long h, byte[] target, int n);

    public static native long ZybWriteMem(long h, byte[] source, int n);

    public static native int ZybQueryStatus2(long h, long flags, ZYBSTATUS status);

    public static native long ZybQueryEntry2(long h, long flags, ZYBBOXDATA data);

    public static native long ZybQueryEntry2(long h, long flags, ZYBBOXENTRY entry);

    public static native long ZybQueryEntry2(long h, long flags, ZYBOPENENTRY open);

    public static native int ZybQuerySystem2(long h, long flags, ZYBOPENENTRY open, int unused);

    public static native int ZybQuerySystem2(long h, long flags, ZYBSYSTEM system, int unused);

    /** The text form: {@code text} is a {@link StringBuffer}. */
    public static native int ZybQuerySystem2(long h, long flags, Object text, int unused);

    /** {@code target} is a {@link ZYBVERSION} (flag 0x10) or a {@link StringBuffer}. */
    public static native int ZybQueryInfo2(long h, long flags, Object target);

    // ---- listing, ports and programming ----

    public static native long ZybListBox2(long h, long flags, long number, String port,
                                          ZYBSERIAL serial, ZYBBOXCONFIG config);

    public static native long ZybListBox2(long h, long flags, long number, String port,
                                          ZYBSERIAL serial, ZYBBOXDATA data);

    public static native long ZybListBox2(long h, long flags, String port, ZYBSERIAL serial,
                                          ZYBEXTMEM page);

    public static native int ZybListPort2(long h, long flags, String port, ZYBBOXLIST list);

    public static native int ZybEnumPorts2(long a, long b, StringBuffer text);

    public static native int ZybEnumServers2(long a, StringBuffer text);

    /**
     * {@code target} is a {@link ZYBPORTNAME} (flag 0x10), a {@link StringBuffer} that receives
     * the port's connector text (flag 0x20), or a {@link ZYBPORT}. With flag 0x08 {@code port}
     * holds the port number in decimal.
     */
    public static native int ZybQueryPort2(long h, long flags, String port, Object target);

    public static native int ZybSetPort2(long h, long flags, String port, byte[] data, int n);

    public static native int ZybProgram2(long h, long flags, String port, ZYBSERIAL serial,
                                         ZYBBOXCONFIG config);

    public static native int ZybProgram2(long h, long flags, String port, ZYBSERIAL serial,
                                         ZYBEXTMEM page);

    public static native boolean ZybProgram2(long h, long flags, String port,
                                             ZYBSERIAL serial, ZYBPROGRAM program);

    // ---- network licence manager ----

    public static native int ZymQueryNetServer(long h, long flags, ZYMSERVER server);

    public static native int ZymQueryNetServer(long h, long flags, ZYMCLUSTERMAP map);

    public static native int ZymQueryNetCluster(long h, long flags, int index,
                                                ZYMCLUSTERLIST list);

    public static native int ZymQueryNetCluster(long h, long flags, int index,
                                                ZYMUSERMAPLIST map);

    public static native int ZymQueryNetUser(long h, long flags, long a, long b,
                                             ZYMUSERLIST list);

    // ---- record classes ----

    /** A box's serial record: serial number and mask. */
    public static class ZYBSERIAL {
        public long ulSerial;
        public short usMask;
        public short usReserved;

        public ZYBSERIAL() {}

        public ZYBSERIAL(long ulSerial, short usMask) {
            this.ulSerial = ulSerial;
            this.usMask = usMask;
        }
    }

    /** One entry of a box. */
    public static class ZYBBOXENTRY {
        public long flCtrl;
        public long ulFirmCode;
        public long ulUserCode;
        public long ulData1;
        public long ulData2;

        public ZYBBOXENTRY() {}
    }

    /** A box's data: up to ten entries, {@code cEntry} of them valid. */
    public static class ZYBBOXDATA {
        public long flCtrl;
        public short usVersion;
        public short cEntry;
        /** Replaced by a new array of 10 when null or shorter than 10. */
        public ZYBBOXENTRY[] azybbxe = new ZYBBOXENTRY[10];

        public ZYBBOXDATA() {}
    }

    /** A box's configuration. */
    public static class ZYBBOXCONFIG {
        public long flCtrl;
        public short usVersion;
        public short usReserved;
        public long ulProgramCount;
        public long ulConfig;
        public short usExtMemSize;
        public short usAsicBuild;

        public ZYBBOXCONFIG() {}
    }

    /** One page of a box's extended memory: 8 signature and 32 data bytes. */
    public static class ZYBEXTMEM {
        public short fsCtrl;
        public short iPage;
        public byte[] abSignature = new byte[8];
        public byte[] abData = new byte[32];

        public ZYBEXTMEM() {}
    }

    /** The boxes on a port: up to ten serial records, {@code cBox} of them valid. */
    public static class ZYBBOXLIST {
        public long flCtrl;
        public short cBox;
        public short usReserved;
        /** Filled up to its length (at most 10); a null field receives nothing. */
        public ZYBSERIAL[] azybsr = new ZYBSERIAL[10];

        public ZYBBOXLIST() {}
    }

    /** A version record. */
    public static class ZYBVERSION {
        public short usVersion;
        public short usSubVersion;
        public short usBuild;
        public short usCount;
        public short usYear;
        public byte bMonth;
        public byte bDay;
        public long ulReserved1;

        public ZYBVERSION() {}
    }

    /** A subsystem's status. */
    public static class ZYBSTATUS {
        public short usFlags;
        public short usDrvInt;

        public ZYBSTATUS() {}
    }

    /** A port's address. */
    public static class ZYBPORT {
        public long ulAddress;

        public ZYBPORT() {}
    }

    /** A port's number and name. */
    public static class ZYBPORTNAME {
        public long flCtrl;
        public long lPort;
        public String pszPort;

        public ZYBPORTNAME() {}
    }

    /** A programming request: the entry to program and its 8-byte signature. */
    public static class ZYBPROGRAM {
        public long flCtrl;
        public ZYBBOXENTRY zybbxe = new ZYBBOXENTRY();
        public byte[] abSignature = new byte[8];

        public ZYBPROGRAM() {}
    }

    /** A subsystem's system information; the server name is appended to its buffer. */
    public static class ZYBSYSTEM {
        public long flCtrl;
        public StringBuffer pszServerName = new StringBuffer();
        public short idNetUser;
        public short cMaxUser;
        public short cFreeUser;
        public short cbMaxData;
        public short cRefreshError;
        public short usReserved1;

        public ZYBSYSTEM() {}
    }

    /** An open-entry record; queries append the port text to {@code pszPort}. */
    public static class ZYBOPENENTRY {
        public long flCtrl;
        public long hzybsys;
        public long lPort;
        public StringBuffer pszPort = new StringBuffer();
        public ZYBSERIAL zybsr = new ZYBSERIAL();
        public short usVersion;
        public short usEntry;
        public long ulFirmCode;
        public long ulUserCode;

        public ZYBOPENENTRY() {}
    }

    /** An entry access request; a null text buffer passes no text. */
    public static class ZYBACCESS {
        public long flCtrl;
        public long lFirmCode;
        public long lUserCode;
        public long flStdCtrl;
        public byte bVersionLow;
        public byte bVersionHigh;
        public int idNetUser;
        public StringBuffer pszAppName;
        public StringBuffer pszServerName;

        public ZYBACCESS() {}
    }

    /** The area of a crypt request, with an optional gap map and select record. */
    public static class ZYBAREA {
        public long flCtrl;
        public long flSelCtrl;
        public long ulSelectCode;
        public long ulCrc;
        public long ulReserved;
        public byte[] pbGapMap;
        public ZYBSELECT pvCtrl;

        public ZYBAREA() {}
    }

    /** A select record with up to 26 initialisation bytes, {@code cbInit} of them valid. */
    public static class ZYBSELECT {
        public long flCtrl;
        public long ulCacheId;
        public long ulCrc;
        public int cbInit;
        public byte[] abInit = new byte[26];

        public ZYBSELECT() {}
    }

    /** A 32-bit output value. */
    public static class pInt {
        public int value;

        public pInt() {}
    }

    /** An IP address as eight 16-bit values. */
    public static class ZYBIPADDR {
        public short[] aus = new short[8];

        public ZYBIPADDR() {}
    }

    /** A network server's description. */
    public static class ZYMSERVER {
        public long ulCtrl;
        public StringBuffer pszName = new StringBuffer();
        public StringBuffer pszDescription = new StringBuffer();
        public ZYBIPADDR zybia = new ZYBIPADDR();
        public long idUpdate;
        public short cAvailCluster;
        public short cUsedCluster;

        public ZYMSERVER() {}
    }

    /** A network server's cluster map (the first 4 bytes of the map are copied). */
    public static class ZYMCLUSTERMAP {
        public long ulCtrl;
        public long idUpdate;
        public byte[] abMap = new byte[204];

        public ZYMCLUSTERMAP() {}
    }

    /** One cluster of a network server; its name is appended to {@code szName}. */
    public static class ZYMCLUSTER {
        public long ulCtrl;
        public StringBuffer szName = new StringBuffer();
        public long ulFirmCode;
        public long ulUserCode;
        public short idCluster;
        public short cMaxUser;
        public short cFreeUser;
        public short cFreeUserZyNet;

        public ZYMCLUSTER() {}
    }

    /** A list of up to nine clusters, {@code cEntry} of them valid. */
    public static class ZYMCLUSTERLIST {
        public long ulCtrl;
        public long idUpdate;
        public short cEntry;
        public short cSubsequent;
        /** A null field gets a new array of 9; null elements get new objects. */
        public ZYMCLUSTER[] azymclu = new ZYMCLUSTER[9];

        public ZYMCLUSTERLIST() {}
    }

    /** A list of network users (only the header fields are written). */
    public static class ZYMUSERLIST {
        public long ulCtrl;
        public long idUpdate;
        public short usVersion;
        public short cUser;
        public ZYMUSER[] azymusr;

        public ZYMUSERLIST() {}
    }

    /** One network user (not written by this library). */
    public static class ZYMUSER {
        public ZYMUSER() {}
    }

    /** A cluster's user map (not written by this library). */
    public static class ZYMUSERMAPLIST {
        public ZYMUSERMAPLIST() {}
    }
}
