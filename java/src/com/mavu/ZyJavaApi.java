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
     * Appends the library's version text ("Version 6.50b of January 30, 2019") to {@code sb}
     * (which is not cleared first) and returns the text's length in bytes.
     *
     * @param sb receives the text
     * @return the length of the text in bytes
     */
    public static native int MavuKJniGetVersionString(StringBuffer sb);

    // ---- natives without records ----

    /**
     * The runtime's last error: why the last failing call failed.
     *
     * @return the error code of the last failure
     */
    public static native int ZybGetLastError();

    /**
     * Sets the runtime's last error.
     *
     * @param code the error code to keep
     * @return the runtime's result
     */
    public static native int ZybSetLastError(long code);

    /**
     * Closes a subsystem handle that {@link #ZybOpen2} returned.
     *
     * @param h the subsystem handle
     * @return the runtime's result
     */
    public static native int ZybClose2(long h);

    /**
     * Releases an entry handle that {@link #ZybAccess2} returned.
     *
     * @param h the entry handle
     * @return the runtime's result; 0 on failure
     */
    public static native int ZybRelease2(long h);

    /**
     * Ends the selection that {@link #ZybSelect2} made on an entry handle.
     *
     * @param h the entry handle
     * @return the runtime's result
     */
    public static native int ZybUnSelect2(long h);

    /**
     * The runtime's version operation (second form).
     *
     * @param v the value passed to the runtime
     * @return the runtime's value
     */
    public static native int ZybGetVersion2(long v);

    /**
     * The runtime's version operation (third form).
     *
     * @param v the value passed to the runtime
     * @return the runtime's value
     */
    public static native int ZybGetVersion3(long v);

    /**
     * The runtime's memory allocation.
     *
     * @param a the first value passed to the runtime
     * @param b the second value passed to the runtime
     * @return the runtime's value, zero-extended
     */
    public static native long ZybAllocMem(long a, long b);

    /**
     * Frees what {@link #ZybAllocMem} allocated.
     *
     * @param a the value {@link #ZybAllocMem} returned
     * @return true on success
     */
    public static native boolean ZybFreeMem(long a);

    /**
     * Whether the runtime reports the work on a handle complete.
     *
     * @param h the handle the operation works on (a subsystem handle of {@link #ZybOpen2},
     *        handle 1 for the local subsystem, or an entry handle of {@link #ZybAccess2})
     * @return true when it is complete
     */
    public static native boolean ZybIsComplete(long h);

    /**
     * A control operation of the runtime: {@code a} and {@code b} are passed at their full 64
     * bits, {@code c} in a cell the runtime may write (what it writes there is not handed
     * back), {@code d} as a count.
     *
     * @param a the first value passed to the runtime
     * @param b the second value passed to the runtime
     * @param c the third value passed to the runtime
     * @param d the count passed to the runtime
     * @return the runtime's result
     */
    public static native int ZybControlSystem2(long a, long b, long c, long d);

    /**
     * Not carried out by this library: sets last error 9 and returns 0.
     *
     * @param h not read
     * @param flags not read
     * @param info not read
     * @return always 0
     */
    public static native int ZybApplicationInfo2(long h, long flags, Object info);

    // ---- box access ----

    /**
     * Opens a box subsystem (a local one or a network server).
     *
     * @param a the first value passed to the runtime
     * @param flags the open flags; with 0x10 {@code open} is required
     * @param text the subsystem's name, or null
     * @param d the fourth value passed to the runtime
     * @param e the fifth value passed to the runtime
     * @param open the open-entry record, which receives what the runtime writes; may be null
     *        without flag 0x10
     * @return the subsystem handle (zero-extended), 0 on failure
     */
    public static native long ZybOpen2(long a, long flags, String text, long d, long e,
                                       ZYBOPENENTRY open);

    /**
     * Opens access to an entry of a box, named by firm and user code in the access record.
     *
     * @param h the subsystem handle
     * @param access the access request (flag 0x80000 of its {@code flCtrl} is cleared)
     * @return the entry handle (sign-extended), 0 on failure
     */
    public static native long ZybAccess2(long h, ZYBACCESS access);

    /**
     * Selects on an entry handle, for example to check a select code.
     *
     * @param h the entry handle
     * @param flags the operation's flag word
     * @param value the select value
     * @param select the select record, written back whatever the result when a flag of 0x70 is
     *        set; may be null without those flags
     * @return the runtime's result, 0 on failure
     */
    public static native int ZybSelect2(long h, long flags, long value, ZYBSELECT select);

    /**
     * Encrypts or decrypts data in place with an entry.
     *
     * @param h the entry handle
     * @param flags the operation's flag word
     * @param data the bytes to encrypt or decrypt, replaced by the result
     * @param area the area record of the request
     * @param result receives the 32-bit value the runtime gives back
     * @return the runtime's result, 0 on failure
     */
    public static native int ZybCrypt2(long h, long flags, byte[] data, ZYBAREA area,
                                       pInt result);

    /**
     * Reads from the memory behind a handle.
     *
     * @param h the handle the operation works on (a subsystem handle of {@link #ZybOpen2},
     *        handle 1 for the local subsystem, or an entry handle of {@link #ZybAccess2})
     * @param target receives the {@code n} bytes read (written whatever the result)
     * @param n how many bytes, from 0 to {@code target.length}
     * @return the runtime's signed result, 0 on failure
     */
    public static native long ZybReadMem(long h, byte[] target, int n);

    /**
     * Writes to the memory behind a handle.
     *
     * @param h the handle the operation works on (a subsystem handle of {@link #ZybOpen2},
     *        handle 1 for the local subsystem, or an entry handle of {@link #ZybAccess2})
     * @param source the bytes to write
     * @param n how many of them, from 0 to {@code source.length}
     * @return the runtime's signed result, 0 on failure
     */
    public static native long ZybWriteMem(long h, byte[] source, int n);

    /**
     * Queries the status of a subsystem.
     *
     * @param h the handle the operation works on (a subsystem handle of {@link #ZybOpen2},
     *        handle 1 for the local subsystem, or an entry handle of {@link #ZybAccess2})
     * @param flags the operation's flag word
     * @param status receives the status
     * @return the runtime's result, 0 on failure
     */
    public static native int ZybQueryStatus2(long h, long flags, ZYBSTATUS status);

    /**
     * Queries the data of the box an entry handle belongs to (flag 0x20 is set).
     *
     * @param h the entry handle
     * @param flags the operation's flag word
     * @param data receives the box's data
     * @return the size of the data in bytes, 0 on failure (last error 12 for a size outside 1
     *         to 208)
     */
    public static native long ZybQueryEntry2(long h, long flags, ZYBBOXDATA data);

    /**
     * Queries the entry an entry handle stands for (flag 0x10 is set).
     *
     * @param h the entry handle
     * @param flags the operation's flag word
     * @param entry receives the entry
     * @return the size of the entry in bytes, 0 on failure
     */
    public static native long ZybQueryEntry2(long h, long flags, ZYBBOXENTRY entry);

    /**
     * Queries the open-entry record of an entry handle.
     *
     * @param h the entry handle
     * @param flags the operation's flag word
     * @param open receives the record; the port text is appended to its {@code pszPort}
     * @return the size in bytes, 0 on failure
     */
    public static native long ZybQueryEntry2(long h, long flags, ZYBOPENENTRY open);

    /**
     * Queries a subsystem's open-entry record.
     *
     * @param h the handle the operation works on (a subsystem handle of {@link #ZybOpen2},
     *        handle 1 for the local subsystem, or an entry handle of {@link #ZybAccess2})
     * @param flags the operation's flag word
     * @param open receives the record; the port text is appended to its {@code pszPort}
     * @param unused not read
     * @return the bytes needed, 0 on failure
     */
    public static native int ZybQuerySystem2(long h, long flags, ZYBOPENENTRY open, int unused);

    /**
     * Queries a subsystem's system information.
     *
     * @param h the handle the operation works on (a subsystem handle of {@link #ZybOpen2},
     *        handle 1 for the local subsystem, or an entry handle of {@link #ZybAccess2})
     * @param flags the operation's flag word
     * @param system receives the information; the server name is appended to its {@code
     *        pszServerName}
     * @param unused not read
     * @return the bytes needed, 0 on failure
     */
    public static native int ZybQuerySystem2(long h, long flags, ZYBSYSTEM system, int unused);

    /**
     * The text form: {@code text} is a {@link StringBuffer}.
     *
     * @param h the handle the operation works on (a subsystem handle of {@link #ZybOpen2},
     *        handle 1 for the local subsystem, or an entry handle of {@link #ZybAccess2})
     * @param flags the operation's flag word
     * @param text a {@link StringBuffer}, cleared and then given the runtime's text; null
     *        passes an empty text and receives nothing
     * @param unused not read
     * @return the bytes needed, 0 on failure
     */
    public static native int ZybQuerySystem2(long h, long flags, Object text, int unused);

    /**
     * {@code target} is a {@link ZYBVERSION} (flag 0x10) or a {@link StringBuffer}.
     *
     * @param h the handle the operation works on (a subsystem handle of {@link #ZybOpen2},
     *        handle 1 for the local subsystem, or an entry handle of {@link #ZybAccess2})
     * @param flags the query flags: 0x10 the version-record form, 0x04 the library's own
     *        version
     * @param target receives the information
     * @return the runtime's result, 0 on failure; 16 for the library's own version record
     */
    public static native int ZybQueryInfo2(long h, long flags, Object target);

    // ---- listing, ports and programming ----

    /**
     * Reads the configuration of a box on a port (flag 0x10 is set).
     *
     * @param h the handle the operation works on (a subsystem handle of {@link #ZybOpen2},
     *        handle 1 for the local subsystem, or an entry handle of {@link #ZybAccess2})
     * @param flags the operation's flag word
     * @param number the port number, used with flag 0x08 (its low 16 bits)
     * @param port the port's name
     * @param serial the box's serial record
     * @param config receives the box's configuration
     * @return the runtime's signed result, 0 on failure
     */
    public static native long ZybListBox2(long h, long flags, long number, String port,
                                          ZYBSERIAL serial, ZYBBOXCONFIG config);

    /**
     * Reads the data of a box on a port (flag 0x20 is set).
     *
     * @param h the handle the operation works on (a subsystem handle of {@link #ZybOpen2},
     *        handle 1 for the local subsystem, or an entry handle of {@link #ZybAccess2})
     * @param flags the operation's flag word
     * @param number the port number, used with flag 0x08 (its low 16 bits)
     * @param port the port's name
     * @param serial the box's serial record
     * @param data receives the box's data
     * @return the runtime's signed result, 0 on failure
     */
    public static native long ZybListBox2(long h, long flags, long number, String port,
                                          ZYBSERIAL serial, ZYBBOXDATA data);

    /**
     * Reads one page of a box's extended memory (flag 0x20 is set).
     *
     * @param h the handle the operation works on (a subsystem handle of {@link #ZybOpen2},
     *        handle 1 for the local subsystem, or an entry handle of {@link #ZybAccess2})
     * @param flags the operation's flag word
     * @param port the port's name, or with flag 0x08 its number written in decimal
     * @param serial the box's serial record
     * @param page names the page in {@code iPage} and receives its contents
     * @return the runtime's signed result, 0 on failure
     */
    public static native long ZybListBox2(long h, long flags, String port, ZYBSERIAL serial,
                                          ZYBEXTMEM page);

    /**
     * Lists the boxes connected to a port.
     *
     * @param h the handle the operation works on (a subsystem handle of {@link #ZybOpen2},
     *        handle 1 for the local subsystem, or an entry handle of {@link #ZybAccess2})
     * @param flags the operation's flags (only 0x01 and 0x08 are passed)
     * @param port the port's name, or with flag 0x08 its number written in decimal
     * @param list receives the serial records of the boxes
     * @return the bytes needed, 0 on failure
     */
    public static native int ZybListPort2(long h, long flags, String port, ZYBBOXLIST list);

    /**
     * Lists the names of the ports.
     *
     * @param a the first value passed to the runtime
     * @param b the second value passed to the runtime
     * @param text its text before the call is passed to the runtime as a filter; it is then
     *        cleared and given the runtime's text; null passes an empty text and receives
     *        nothing
     * @return the runtime's result, 0 on failure
     */
    public static native int ZybEnumPorts2(long a, long b, StringBuffer text);

    /**
     * Lists the network servers.
     *
     * @param a the first value passed to the runtime
     * @param text its text before the call is passed to the runtime; it is then cleared and
     *        given the runtime's text; null passes an empty text and receives nothing
     * @return the runtime's result, 0 on failure
     */
    public static native int ZybEnumServers2(long a, StringBuffer text);

    /**
     * {@code target} is a {@link ZYBPORTNAME} (flag 0x10), a {@link StringBuffer} that receives
     * the port's connector text (flag 0x20), or a {@link ZYBPORT}. With flag 0x08 {@code port}
     * holds the port number in decimal.
     *
     * @param h the handle the operation works on (a subsystem handle of {@link #ZybOpen2},
     *        handle 1 for the local subsystem, or an entry handle of {@link #ZybAccess2})
     * @param flags the operation's flag word
     * @param port the port's name, or with flag 0x08 its number written in decimal
     * @param target receives what the port query gives
     * @return the bytes needed, 0 on failure
     */
    public static native int ZybQueryPort2(long h, long flags, String port, Object target);

    /**
     * Sends data to a port.
     *
     * @param h the handle the operation works on (a subsystem handle of {@link #ZybOpen2},
     *        handle 1 for the local subsystem, or an entry handle of {@link #ZybAccess2})
     * @param flags the operation's flags (only 0x01 and 0x08 are passed)
     * @param port the port's name, or with flag 0x08 its number written in decimal
     * @param data the bytes to send
     * @param n how many of them, from 0 to {@code data.length}
     * @return the runtime's result
     */
    public static native int ZybSetPort2(long h, long flags, String port, byte[] data, int n);

    /**
     * Not carried out by this library: sets last error 9 and returns 0.
     *
     * @param h not read
     * @param flags not read
     * @param port not read
     * @param serial not read
     * @param config not read
     * @return always 0
     */
    public static native int ZybProgram2(long h, long flags, String port, ZYBSERIAL serial,
                                         ZYBBOXCONFIG config);

    /**
     * Programs one page of a box's extended memory (flags 0xB0 are set).
     *
     * @param h the handle the operation works on (a subsystem handle of {@link #ZybOpen2},
     *        handle 1 for the local subsystem, or an entry handle of {@link #ZybAccess2})
     * @param flags the operation's flag word
     * @param port the port's name, or with flag 0x08 its number written in decimal
     * @param serial the box's serial record
     * @param page the page number, signature and data to program
     * @return the runtime's result, 0 on failure
     */
    public static native int ZybProgram2(long h, long flags, String port, ZYBSERIAL serial,
                                         ZYBEXTMEM page);

    /**
     * Programs an entry of a box; the request carries the entry and its signature. Flag 0x80 is
     * refused with last error 9, a null signature with 36.
     *
     * @param h the handle the operation works on (a subsystem handle of {@link #ZybOpen2},
     *        handle 1 for the local subsystem, or an entry handle of {@link #ZybAccess2})
     * @param flags the operation's flag word
     * @param port the port's name, or with flag 0x08 its number written in decimal
     * @param serial the box's serial record
     * @param program the programming request
     * @return true on success
     */
    public static native boolean ZybProgram2(long h, long flags, String port,
                                             ZYBSERIAL serial, ZYBPROGRAM program);

    // ---- network licence manager ----

    /**
     * Queries a network server's description (flag 0x10 is refused).
     *
     * @param h the handle the operation works on (a subsystem handle of {@link #ZybOpen2},
     *        handle 1 for the local subsystem, or an entry handle of {@link #ZybAccess2})
     * @param flags the operation's flag word
     * @param server receives the description
     * @return the bytes needed, 0 on failure
     */
    public static native int ZymQueryNetServer(long h, long flags, ZYMSERVER server);

    /**
     * Queries a network server's cluster map (flag 0x10 is required). Success shows in the
     * record and in a last error of 0.
     *
     * @param h the handle the operation works on (a subsystem handle of {@link #ZybOpen2},
     *        handle 1 for the local subsystem, or an entry handle of {@link #ZybAccess2})
     * @param flags the operation's flag word
     * @param map receives the map's head and its first 4 bytes
     * @return always 0
     */
    public static native int ZymQueryNetServer(long h, long flags, ZYMCLUSTERMAP map);

    /**
     * Queries the clusters of a network server (flag 0x10 is refused). Leaves last error 9
     * after a successful call.
     *
     * @param h the handle the operation works on (a subsystem handle of {@link #ZybOpen2},
     *        handle 1 for the local subsystem, or an entry handle of {@link #ZybAccess2})
     * @param flags the operation's flag word
     * @param index the index of the first cluster
     * @param list receives up to nine clusters
     * @return the bytes needed, 0 on failure
     */
    public static native int ZymQueryNetCluster(long h, long flags, int index,
                                                ZYMCLUSTERLIST list);

    /**
     * Queries a cluster's user map (flag 0x10 is required); the map is not converted.
     *
     * @param h the handle the operation works on (a subsystem handle of {@link #ZybOpen2},
     *        handle 1 for the local subsystem, or an entry handle of {@link #ZybAccess2})
     * @param flags the operation's flag word
     * @param index the index of the cluster
     * @param map not written; may be null
     * @return the runtime's result, 0 on failure
     */
    public static native int ZymQueryNetCluster(long h, long flags, int index,
                                                ZYMUSERMAPLIST map);

    /**
     * Queries the users of a network server: only the list's header fields are written, last
     * error 9 is left.
     *
     * @param h the handle the operation works on (a subsystem handle of {@link #ZybOpen2},
     *        handle 1 for the local subsystem, or an entry handle of {@link #ZybAccess2})
     * @param flags the operation's flag word
     * @param a the first value passed to the runtime
     * @param b the second value passed to the runtime
     * @param list receives the header fields
     * @return always 0
     */
    public static native int ZymQueryNetUser(long h, long flags, long a, long b,
                                             ZYMUSERLIST list);

    // ---- record classes ----

    /** A box's serial record: serial number and mask. */
    public static class ZYBSERIAL {
        /** The serial number (unsigned 32 bits). */
        public long ulSerial;
        /** The box's mask, which with the serial number names the box. */
        public short usMask;
        /** Reserved. */
        public short usReserved;

        /** An empty record: numbers 0, arrays and buffers as declared. */
        public ZYBSERIAL() {}

        /**
         * A record with the given values; the other fields are 0.
         *
         * @param ulSerial the serial number (unsigned 32 bits)
         * @param usMask the box's mask, which with the serial number names the box
         */
        public ZYBSERIAL(long ulSerial, short usMask) {
            this.ulSerial = ulSerial;
            this.usMask = usMask;
        }
    }

    /** One entry of a box. */
    public static class ZYBBOXENTRY {
        /** The entry's kind and control flags. */
        public long flCtrl;
        /** The firm code. */
        public long ulFirmCode;
        /** The user code. */
        public long ulUserCode;
        /** The entry's first data word (a limit counter, a date or user data, by kind). */
        public long ulData1;
        /** The entry's second data word. */
        public long ulData2;

        /** An empty record: numbers 0, arrays and buffers as declared. */
        public ZYBBOXENTRY() {}
    }

    /** A box's data: up to ten entries, {@code cEntry} of them valid. */
    public static class ZYBBOXDATA {
        /** Control flags of the record. */
        public long flCtrl;
        /** The record's version. */
        public short usVersion;
        /** How many of the entries are valid. */
        public short cEntry;
        /** Replaced by a new array of 10 when null or shorter than 10. */
        public ZYBBOXENTRY[] azybbxe = new ZYBBOXENTRY[10];

        /** An empty record: numbers 0, arrays and buffers as declared. */
        public ZYBBOXDATA() {}
    }

    /** A box's configuration. */
    public static class ZYBBOXCONFIG {
        /** Control flags of the record. */
        public long flCtrl;
        /** The record's version. */
        public short usVersion;
        /** Reserved. */
        public short usReserved;
        /** How many times the box was programmed. */
        public long ulProgramCount;
        /** The box's configuration word. */
        public long ulConfig;
        /** The size of the extended memory. */
        public short usExtMemSize;
        /** The build of the box's chip. */
        public short usAsicBuild;

        /** An empty record: numbers 0, arrays and buffers as declared. */
        public ZYBBOXCONFIG() {}
    }

    /** One page of a box's extended memory: 8 signature and 32 data bytes. */
    public static class ZYBEXTMEM {
        /** Control flags of the page. */
        public short fsCtrl;
        /** The page number. */
        public short iPage;
        /** The page's 8-byte signature. */
        public byte[] abSignature = new byte[8];
        /** The page's 32 data bytes. */
        public byte[] abData = new byte[32];

        /** An empty record: numbers 0, arrays and buffers as declared. */
        public ZYBEXTMEM() {}
    }

    /** The boxes on a port: up to ten serial records, {@code cBox} of them valid. */
    public static class ZYBBOXLIST {
        /** Control flags of the record. */
        public long flCtrl;
        /** How many boxes the port holds (how many serial records are valid). */
        public short cBox;
        /** Reserved. */
        public short usReserved;
        /** Filled up to its length (at most 10); a null field receives nothing. */
        public ZYBSERIAL[] azybsr = new ZYBSERIAL[10];

        /** An empty record: numbers 0, arrays and buffers as declared. */
        public ZYBBOXLIST() {}
    }

    /** A version record. */
    public static class ZYBVERSION {
        /** The major version. */
        public short usVersion;
        /** The minor version. */
        public short usSubVersion;
        /** The build number. */
        public short usBuild;
        /** The version record's count field. */
        public short usCount;
        /** The release year. */
        public short usYear;
        /** The release month, 1 to 12. */
        public byte bMonth;
        /** The release day of the month. */
        public byte bDay;
        /** Reserved. */
        public long ulReserved1;

        /** An empty record: numbers 0, arrays and buffers as declared. */
        public ZYBVERSION() {}
    }

    /** A subsystem's status. */
    public static class ZYBSTATUS {
        /** The status flags. */
        public short usFlags;
        /** The driver interface value. */
        public short usDrvInt;

        /** An empty record: numbers 0, arrays and buffers as declared. */
        public ZYBSTATUS() {}
    }

    /** A port's address. */
    public static class ZYBPORT {
        /** The port's address. */
        public long ulAddress;

        /** An empty record: numbers 0, arrays and buffers as declared. */
        public ZYBPORT() {}
    }

    /** A port's number and name. */
    public static class ZYBPORTNAME {
        /** Control flags of the record. */
        public long flCtrl;
        /** The port number. */
        public long lPort;
        /** The port's name. */
        public String pszPort;

        /** An empty record: numbers 0, arrays and buffers as declared. */
        public ZYBPORTNAME() {}
    }

    /** A programming request: the entry to program and its 8-byte signature. */
    public static class ZYBPROGRAM {
        /** Control flags of the record. */
        public long flCtrl;
        /** The entry to program. */
        public ZYBBOXENTRY zybbxe = new ZYBBOXENTRY();
        /** The request's 8-byte signature (required). */
        public byte[] abSignature = new byte[8];

        /** An empty record: numbers 0, arrays and buffers as declared. */
        public ZYBPROGRAM() {}
    }

    /** A subsystem's system information; the server name is appended to its buffer. */
    public static class ZYBSYSTEM {
        /** Control flags of the record. */
        public long flCtrl;
        /** Receives the server's name (appended). */
        public StringBuffer pszServerName = new StringBuffer();
        /** The network user's identifier. */
        public short idNetUser;
        /** The most users at once. */
        public short cMaxUser;
        /** The users still free. */
        public short cFreeUser;
        /** The largest data size the subsystem takes, in bytes. */
        public short cbMaxData;
        /** The subsystem's count of refresh errors. */
        public short cRefreshError;
        /** Reserved. */
        public short usReserved1;

        /** An empty record: numbers 0, arrays and buffers as declared. */
        public ZYBSYSTEM() {}
    }

    /** An open-entry record; queries append the port text to {@code pszPort}. */
    public static class ZYBOPENENTRY {
        /** Control flags of the record. */
        public long flCtrl;
        /** The subsystem handle. */
        public long hzybsys;
        /** The port number. */
        public long lPort;
        /** Receives the port's text (appended). */
        public StringBuffer pszPort = new StringBuffer();
        /** The box's serial record. */
        public ZYBSERIAL zybsr = new ZYBSERIAL();
        /** The record's version. */
        public short usVersion;
        /** The entry's index in the box. */
        public short usEntry;
        /** The firm code. */
        public long ulFirmCode;
        /** The user code. */
        public long ulUserCode;

        /** An empty record: numbers 0, arrays and buffers as declared. */
        public ZYBOPENENTRY() {}
    }

    /** An entry access request; a null text buffer passes no text. */
    public static class ZYBACCESS {
        /** Control flags of the record. */
        public long flCtrl;
        /** The firm code of the entry to access. */
        public long lFirmCode;
        /** The user code of the entry to access. */
        public long lUserCode;
        /** Standard control flags of the access. */
        public long flStdCtrl;
        /** The lowest version accepted. */
        public byte bVersionLow;
        /** The highest version accepted. */
        public byte bVersionHigh;
        /** The network user's identifier. */
        public int idNetUser;
        /** The application's name, or null. */
        public StringBuffer pszAppName;
        /** The server's name, or null. */
        public StringBuffer pszServerName;

        /** An empty record: numbers 0, arrays and buffers as declared. */
        public ZYBACCESS() {}
    }

    /** The area of a crypt request, with an optional gap map and select record. */
    public static class ZYBAREA {
        /** Control flags of the record. */
        public long flCtrl;
        /** Control flags of the selection. */
        public long flSelCtrl;
        /** The select code. */
        public long ulSelectCode;
        /** The checksum of the area. */
        public long ulCrc;
        /** Reserved. */
        public long ulReserved;
        /** The gap map, or null. */
        public byte[] pbGapMap;
        /** The select record, or null. */
        public ZYBSELECT pvCtrl;

        /** An empty record: numbers 0, arrays and buffers as declared. */
        public ZYBAREA() {}
    }

    /** A select record with up to 26 initialisation bytes, {@code cbInit} of them valid. */
    public static class ZYBSELECT {
        /** Control flags of the record. */
        public long flCtrl;
        /** The cache identifier. */
        public long ulCacheId;
        /** The checksum. */
        public long ulCrc;
        /** How many of the initialisation bytes are valid. */
        public int cbInit;
        /** The initialisation bytes (26). */
        public byte[] abInit = new byte[26];

        /** An empty record: numbers 0, arrays and buffers as declared. */
        public ZYBSELECT() {}
    }

    /** A 32-bit output value. */
    public static class pInt {
        /** The value. */
        public int value;

        /** An empty record: numbers 0, arrays and buffers as declared. */
        public pInt() {}
    }

    /** An IP address as eight 16-bit values. */
    public static class ZYBIPADDR {
        /** The address's eight 16-bit values. */
        public short[] aus = new short[8];

        /** An empty record: numbers 0, arrays and buffers as declared. */
        public ZYBIPADDR() {}
    }

    /** A network server's description. */
    public static class ZYMSERVER {
        /** Control flags of the record. */
        public long ulCtrl;
        /** Receives the server's name (appended). */
        public StringBuffer pszName = new StringBuffer();
        /** Receives the server's description (appended). */
        public StringBuffer pszDescription = new StringBuffer();
        /** The server's IP address. */
        public ZYBIPADDR zybia = new ZYBIPADDR();
        /** The server's update counter: changes when its data change. */
        public long idUpdate;
        /** How many clusters are available. */
        public short cAvailCluster;
        /** How many clusters are in use. */
        public short cUsedCluster;

        /** An empty record: numbers 0, arrays and buffers as declared. */
        public ZYMSERVER() {}
    }

    /** A network server's cluster map (the first 4 bytes of the map are copied). */
    public static class ZYMCLUSTERMAP {
        /** Control flags of the record. */
        public long ulCtrl;
        /** The server's update counter: changes when its data change. */
        public long idUpdate;
        /** The map (its first 4 bytes are copied). */
        public byte[] abMap = new byte[204];

        /** An empty record: numbers 0, arrays and buffers as declared. */
        public ZYMCLUSTERMAP() {}
    }

    /** One cluster of a network server; its name is appended to {@code szName}. */
    public static class ZYMCLUSTER {
        /** Control flags of the record. */
        public long ulCtrl;
        /** Receives the cluster's name (appended). */
        public StringBuffer szName = new StringBuffer();
        /** The firm code. */
        public long ulFirmCode;
        /** The user code. */
        public long ulUserCode;
        /** The cluster's identifier. */
        public short idCluster;
        /** The most users at once. */
        public short cMaxUser;
        /** The users still free. */
        public short cFreeUser;
        /** The users still free over the network. */
        public short cFreeUserZyNet;

        /** An empty record: numbers 0, arrays and buffers as declared. */
        public ZYMCLUSTER() {}
    }

    /** A list of up to nine clusters, {@code cEntry} of them valid. */
    public static class ZYMCLUSTERLIST {
        /** Control flags of the record. */
        public long ulCtrl;
        /** The server's update counter: changes when its data change. */
        public long idUpdate;
        /** How many entries of the array are valid. */
        public short cEntry;
        /** How many clusters follow after these. */
        public short cSubsequent;
        /** A null field gets a new array of 9; null elements get new objects. */
        public ZYMCLUSTER[] azymclu = new ZYMCLUSTER[9];

        /** An empty record: numbers 0, arrays and buffers as declared. */
        public ZYMCLUSTERLIST() {}
    }

    /** A list of network users (only the header fields are written). */
    public static class ZYMUSERLIST {
        /** Control flags of the record. */
        public long ulCtrl;
        /** The server's update counter: changes when its data change. */
        public long idUpdate;
        /** The record's version. */
        public short usVersion;
        /** How many users the server has. */
        public short cUser;
        /** The users (not written by this library). */
        public ZYMUSER[] azymusr;

        /** An empty record: numbers 0, arrays and buffers as declared. */
        public ZYMUSERLIST() {}
    }

    /** One network user (not written by this library). */
    public static class ZYMUSER {
        /** An empty record: numbers 0, arrays and buffers as declared. */
        public ZYMUSER() {}
    }

    /** A cluster's user map (not written by this library). */
    public static class ZYMUSERMAPLIST {
        /** An empty record: numbers 0, arrays and buffers as declared. */
        public ZYMUSERMAPLIST() {}
    }
}
