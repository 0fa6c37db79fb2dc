package com.mavu.key;

import com.mavu.ZyExtended;
import java.util.Arrays;
import java.util.Objects;

/**
 * Remote context and update through the runtime's extension ({@link ZyExtended}), with the
 * bytes in memory. The extension keeps its last error per thread, as the runtime does.
 */
final class Extension {
    /** Every entry of a box (entries 1 to 10). */
    private static final long ALL_ENTRIES = 0x3FF;

    private Extension() {}

    static byte[] context(KeyRuntime runtime, BoxId first, int boxCount) {
        Objects.requireNonNull(first, "first");
        ZyExtended.ZYXCONTEXTREQUEST request = new ZyExtended.ZYXCONTEXTREQUEST();
        request.mpszPortSpec = first.port();
        request.mpzybsrFirst = KeyRuntime.serial(first);
        request.mcBox = boxCount;
        request.mfuEntries = ALL_ENTRIES;
        ZyExtended.ZYXTRANSFERRESULT result = new ZyExtended.ZYXTRANSFERRESULT();
        runtime.enter();
        try {
            int size = ZyExtended.ZyxGetRemoteContext2(request, result);
            if (size <= 0 || !(request.mpvDest instanceof byte[])) {
                throw failure("ZyxGetRemoteContext2", first);
            }
            // The array holds the context and a final zero byte.
            return Arrays.copyOf((byte[]) request.mpvDest, size);
        } finally {
            runtime.leave();
        }
    }

    static int update(KeyRuntime runtime, BoxId first, int boxCount, byte[] update) {
        Objects.requireNonNull(first, "first");
        ZyExtended.ZYXUPDATEREQUEST request = new ZyExtended.ZYXUPDATEREQUEST();
        request.mpszPortSpec = first.port();
        request.mpzybsrFirst = KeyRuntime.serial(first);
        request.mcBox = boxCount;
        request.mpvSrc = update.clone();
        ZyExtended.ZYXTRANSFERRESULT result = new ZyExtended.ZYXTRANSFERRESULT();
        runtime.enter();
        try {
            if (!ZyExtended.ZyxSetRemoteUpdate2(request, result)) {
                throw failure("ZyxSetRemoteUpdate2", first);
            }
            return result.mcBox;
        } finally {
            runtime.leave();
        }
    }

    private static MavuKeyException failure(String operation, BoxId box) {
        int code = ZyExtended.ZyxGetLastError();
        return new MavuKeyException(MavuKeyException.Source.EXTENSION, code,
                RuntimeErrors.text(code), box, operation);
    }
}
