package com.mavu.key;

/**
 * A failed box operation: which operation, on which box (when one), the code that the box
 * runtime, the remote-programming engine or the runtime's extension reported, and the library's text
 * for it. The only exception type the layer throws for a failure of the natives; misuse of
 * the layer itself (a closed runtime, a null argument) throws the usual
 * {@link IllegalStateException} and {@link NullPointerException}.
 */
public final class MavuKeyException extends RuntimeException {
    private static final long serialVersionUID = 1L;

    /** Who reported the code. */
    public enum Source {
        /** The box runtime ({@code ZybGetLastError}). */
        RUNTIME,
        /** The library's remote-programming engine ({@code ZyJavaRmtPgm.GetLastError}). */
        ENGINE,
        /** The runtime's extension ({@code ZyExtended.ZyxGetLastError}). */
        EXTENSION
    }

    /** @serial who reported the code */
    private final Source source;
    /** @serial the reported code */
    private final int code;
    /** @serial the library's text */
    private final String libraryText;
    private final transient BoxId box;
    /** @serial the native that failed */
    private final String operation;

    /**
     * A failure of {@code operation} on {@code box} (null when the operation names no box).
     *
     * @param source who reported the code
     * @param code the reported code
     * @param libraryText the library's text for the code
     * @param box the box the operation was for, or null
     * @param operation the native that failed, e.g. {@code "ZybListPort2"}
     */
    public MavuKeyException(Source source, int code, String libraryText, BoxId box,
            String operation) {
        super(operation + (box != null ? " on box " + box : "") + " failed: "
                + source.name().toLowerCase(java.util.Locale.ROOT) + " error " + code + ": "
                + libraryText);
        this.source = source;
        this.code = code;
        this.libraryText = libraryText;
        this.box = box;
        this.operation = operation;
    }

    /** @return who reported the code */
    public Source source() {
        return source;
    }

    /** @return the code that the runtime, the engine or the extension reported */
    public int code() {
        return code;
    }

    /** @return the library's text for the code (the engine's own text for engine codes) */
    public String libraryText() {
        return libraryText;
    }

    /** @return the box the operation was for, or null */
    public BoxId box() {
        return box;
    }

    /** @return the native that failed, e.g. {@code "ZybListBox2"} */
    public String operation() {
        return operation;
    }
}
