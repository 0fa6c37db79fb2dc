package com.mavu;

/**
 * Extended remote-programming operations carried out by the box runtime's extension: create a
 * remote context and apply a remote update, with plain arguments or with request and result
 * objects, and the extension's own last error.
 *
 * <p>These are independent of {@link ZyJavaRmtPgm}, the library's own remote-programming
 * engine. The methods never throw exceptions of their own; a failure is reported by the
 * result and {@link #ZyxGetLastError()}.
 */
public final class ZyExtended {
    static {
        ZyJavaApi.ensureLoaded();
    }

    private ZyExtended() {}

    /**
     * The extension's last error: why its last failing call failed.
     *
     * @return the error code of the last failure
     */
    public static native int ZyxGetLastError();

    /**
     * Sets the extension's last error.
     *
     * @param code the error code to keep
     * @return the extension's result
     */
    public static native int ZyxSetLastError(long code);

    /**
     * Writes the remote context of boxes into a file.
     *
     * @param text the subsystem's name, or null
     * @param a the first value passed to the extension
     * @param b the second value passed to the extension
     * @param c the first flag passed to the extension
     * @param d the second flag passed to the extension
     * @param file the context file to write
     * @return true on success
     */
    public static native boolean ZyxGetRemoteContext(String text, long a, long b, boolean c,
                                                     boolean d, String file);

    /**
     * Applies a remote update file.
     *
     * @param file the update file (required: null is refused with last error 4)
     * @param mode the mode passed to the extension
     * @return true on success
     */
    public static native boolean ZyxSetRemoteUpdate(String file, boolean mode);

    /**
     * {@code request} is a {@link ZYXCONTEXTREQUEST}, {@code result} a {@link ZYXTRANSFERRESULT}
     * (or objects of classes with the same fields: they are looked up by name).
     *
     * @param request what context to make, and where to put it
     * @param result receives how many boxes and bytes were transferred
     * @return the size of the context in bytes, 0 on failure
     * @throws NoSuchFieldError when an object's class lacks one of the fields
     */
    public static native int ZyxGetRemoteContext2(Object request, Object result);

    /**
     * {@code request} is a {@link ZYXUPDATEREQUEST}, {@code result} a {@link ZYXTRANSFERRESULT}
     * (or objects of classes with the same fields: they are looked up by name).
     *
     * @param request which update to apply, to which boxes
     * @param result receives how many boxes and bytes were transferred
     * @return true on success
     * @throws NoSuchFieldError when an object's class lacks one of the fields
     */
    public static native boolean ZyxSetRemoteUpdate2(Object request, Object result);

    /** Access to one extended-memory page: control flags, page number, 8-byte signature. */
    public static class ZYXEXTMEMACCESS {
        /** Control flags of the access. */
        public short mfsCtrl;
        /** The page number. */
        public short miPage;
        /** The page's 8-byte signature. */
        public byte[] mabSignature = new byte[8];

        /** An empty record: numbers 0, arrays and buffers as declared. */
        public ZYXEXTMEMACCESS() {}
    }

    /**
     * A request for a remote context. With bit 0x10 of {@code mflCtrl} set, {@code mpvDest} is
     * a String naming the destination; otherwise the context bytes are returned in a new
     * byte array stored in {@code mpvDest}.
     */
    public static class ZYXCONTEXTREQUEST {
        /** The subsystem's name, or null for the local one. */
        public String mpszSubSystem;
        /** The port the boxes are on. */
        public String mpszPortSpec;
        /** The serial record of the first box. */
        public ZyJavaApi.ZYBSERIAL mpzybsrFirst;
        /** How many boxes. */
        public long mcBox;
        /** Control flags; 0x10: {@code mpvDest} names a file. */
        public long mflCtrl;
        /** Which entries the context holds. */
        public long mfuEntries;
        /**
         * The destination: a String naming the file (flag 0x10), else receives a new byte array
         * with the context.
         */
        public Object mpvDest;
        /** The extended-memory pages to include, or null. */
        public ZYXEXTMEMACCESS[] mpxmacc;

        /** An empty record: numbers 0, arrays and buffers as declared. */
        public ZYXCONTEXTREQUEST() {}
    }

    /**
     * A request to apply a remote update. With bit 0x10 of {@code mflCtrl} set, {@code mpvSrc}
     * is a String naming the source; otherwise it is a byte array holding the update.
     */
    public static class ZYXUPDATEREQUEST {
        /** The subsystem's name, or null for the local one. */
        public String mpszSubSystem;
        /** The port the boxes are on. */
        public String mpszPortSpec;
        /** The serial record of the first box. */
        public ZyJavaApi.ZYBSERIAL mpzybsrFirst;
        /** How many boxes. */
        public long mcBox;
        /** Control flags; 0x10: {@code mpvSrc} names a file. */
        public long mflCtrl;
        /**
         * The source: a String naming the update file (flag 0x10), else a byte array holding the
         * update.
         */
        public Object mpvSrc;

        /** An empty record: numbers 0, arrays and buffers as declared. */
        public ZYXUPDATEREQUEST() {}
    }

    /** What a context or update call transferred: boxes and bytes. */
    public static class ZYXTRANSFERRESULT {
        /** How many boxes were transferred. */
        public int mcBox;
        /** How many bytes were transferred. */
        public int mcbTransferSize;

        /** An empty record: numbers 0, arrays and buffers as declared. */
        public ZYXTRANSFERRESULT() {}
    }
}
