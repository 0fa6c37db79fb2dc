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

    public static native int ZyxGetLastError();

    public static native int ZyxSetLastError(long code);

    public static native boolean ZyxGetRemoteContext(String text, long a, long b, boolean c,
                                                     boolean d, String file);

    public static native boolean ZyxSetRemoteUpdate(String file, boolean mode);

    /**
     * {@code request} is a {@link ZYXCONTEXTREQUEST}, {@code result} a {@link ZYXTRANSFERRESULT}
     * (or objects of classes with the same fields: they are looked up by name).
     *
     * @throws NoSuchFieldError when an object's class lacks one of the fields
     */
    public static native int ZyxGetRemoteContext2(Object request, Object result);

    /**
     * {@code request} is a {@link ZYXUPDATEREQUEST}, {@code result} a {@link ZYXTRANSFERRESULT}
     * (or objects of classes with the same fields: they are looked up by name).
     *
     * @throws NoSuchFieldError when an object's class lacks one of the fields
     */
    public static native boolean ZyxSetRemoteUpdate2(Object request, Object result);

    /** Access to one extended-memory page: control flags, page number, 8-byte signature. */
    public static class ZYXEXTMEMACCESS {
        public short mfsCtrl;
        public short miPage;
        public byte[] mabSignature = new byte[8];

        public ZYXEXTMEMACCESS() {}
    }

    /**
     * A request for a remote context. With bit 0x10 of {@code mflCtrl} set, {@code mpvDest} is
     * a String naming the destination; otherwise the context bytes are returned in a new
     * byte array stored in {@code mpvDest}.
     */
    public static class ZYXCONTEXTREQUEST {
        public String mpszSubSystem;
        public String mpszPortSpec;
        public ZyJavaApi.ZYBSERIAL mpzybsrFirst;
        public long mcBox;
        public long mflCtrl;
        public long mfuEntries;
        public Object mpvDest;
        public ZYXEXTMEMACCESS[] mpxmacc;

        public ZYXCONTEXTREQUEST() {}
    }

    /**
     * A request to apply a remote update. With bit 0x10 of {@code mflCtrl} set, {@code mpvSrc}
     * is a String naming the source; otherwise it is a byte array holding the update.
     */
    public static class ZYXUPDATEREQUEST {
        public String mpszSubSystem;
        public String mpszPortSpec;
        public ZyJavaApi.ZYBSERIAL mpzybsrFirst;
        public long mcBox;
        public long mflCtrl;
        public Object mpvSrc;

        public ZYXUPDATEREQUEST() {}
    }

    /** What a context or update call transferred: boxes and bytes. */
    public static class ZYXTRANSFERRESULT {
        public int mcBox;
        public int mcbTransferSize;

        public ZYXTRANSFERRESULT() {}
    }
}
