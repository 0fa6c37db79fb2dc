package com.mavu.key;

import java.nio.ByteBuffer;
import java.util.Arrays;

/** One 32-byte page of a box's extended memory, read at one moment. */
public final class MemoryPage {
    /** The bytes of a page. */
    public static final int SIZE = 32;

    private final BoxId box;
    private final int page;
    private final boolean protectedPage;
    private final byte[] data;

    MemoryPage(BoxId box, int page, boolean protectedPage, byte[] data) {
        this.box = box;
        this.page = page;
        this.protectedPage = protectedPage;
        this.data = Arrays.copyOf(data, SIZE);
    }

    /** @return the box the page belongs to */
    public BoxId box() {
        return box;
    }

    /** @return the page number */
    public int page() {
        return page;
    }

    /** @return true for a page of the protected memory, false for user memory */
    public boolean isProtected() {
        return protectedPage;
    }

    /** @return a new copy of the 32 bytes */
    public byte[] bytes() {
        return data.clone();
    }

    /** @return the 32 bytes as a read-only buffer */
    public ByteBuffer buffer() {
        return ByteBuffer.wrap(data).asReadOnlyBuffer();
    }

    /** Equal when box, page, memory and bytes are. */
    @Override
    public boolean equals(Object other) {
        return other instanceof MemoryPage p && p.box.equals(box) && p.page == page
                && p.protectedPage == protectedPage && Arrays.equals(p.data, data);
    }

    @Override
    public int hashCode() {
        return (box.hashCode() * 31 + page) * 31 + Arrays.hashCode(data);
    }

    @Override
    public String toString() {
        return box + (protectedPage ? " protected" : " user") + " page " + page;
    }
}
