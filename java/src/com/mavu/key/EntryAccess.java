package com.mavu.key;

import com.mavu.ZyJavaApi;
import java.util.concurrent.atomic.AtomicBoolean;

/**
 * An open entry of a box, found by firm and user code ({@link KeyRuntime#access}): encrypts and
 * decrypts buffers with the entry. Closing it releases the runtime's entry handle; closing
 * its {@link KeyRuntime} releases it too. Safe to share between threads; a call after
 * {@link #close()} throws {@link IllegalStateException}.
 */
public final class EntryAccess implements AutoCloseable {
    private final KeyRuntime runtime;
    final long handle;
    private final long firmCode;
    private final long userCode;
    private final AtomicBoolean released = new AtomicBoolean();

    EntryAccess(KeyRuntime runtime, long handle, long firmCode, long userCode) {
        this.runtime = runtime;
        this.handle = handle;
        this.firmCode = firmCode;
        this.userCode = userCode;
    }

    /** @return the entry's firm code */
    public long firmCode() {
        return firmCode;
    }

    /** @return the entry's user code */
    public long userCode() {
        return userCode;
    }

    /**
     * Encrypts a copy of {@code data} with the entry.
     *
     * @param data the bytes to encrypt (not changed)
     * @param selectCode the select code of the crypt area
     * @return the encrypted bytes
     */
    public byte[] encrypt(byte[] data, long selectCode) {
        return crypt(data, selectCode, 0);
    }

    /**
     * Decrypts a copy of {@code data} with the entry.
     *
     * @param data the bytes to decrypt (not changed)
     * @param selectCode the select code the bytes were encrypted with
     * @return the decrypted bytes
     */
    public byte[] decrypt(byte[] data, long selectCode) {
        return crypt(data, selectCode, 0x01);
    }

    private byte[] crypt(byte[] data, long selectCode, long flags) {
        byte[] copy = data.clone();
        ZyJavaApi.ZYBAREA area = new ZyJavaApi.ZYBAREA();
        area.ulSelectCode = selectCode;
        ZyJavaApi.pInt crc = new ZyJavaApi.pInt();
        runtime.enter();
        try {
            checkOpen();
            if (ZyJavaApi.ZybCrypt2(handle, flags, copy, area, crc) == 0) {
                throw KeyRuntime.runtimeFailure("ZybCrypt2", null);
            }
            return copy;
        } finally {
            runtime.leave();
        }
    }

    private void checkOpen() {
        if (released.get()) {
            throw new IllegalStateException("entry " + firmCode + ":" + userCode + " is closed");
        }
    }

    /**
     * Releases the entry handle (once; later calls do nothing).
     *
     * @throws MavuKeyException when the runtime refuses the release
     */
    @Override
    public void close() {
        if (!runtime.forget(this)) {
            return;
        }
        release();
    }

    /** Releases the handle unless that happened already; called by the runtime's close. */
    void release() {
        if (released.compareAndSet(false, true)
                && ZyJavaApi.ZybRelease2(handle) == 0) {
            throw KeyRuntime.runtimeFailure("ZybRelease2", null);
        }
    }
}
