package com.mavu.key;

import java.util.Objects;

/**
 * A box by the port it is on and its serial record, written {@code PORT:MASK-SERIAL} (for
 * example {@code USB:4-1234567}).
 *
 * @param port the runtime's port name, e.g. {@code "USB"}
 * @param serial the serial number, unsigned 32 bits
 * @param mask the serial mask, unsigned 16 bits
 */
public record BoxId(String port, long serial, int mask) {
    /**
     * Checks the ranges: a port name, a serial of 32 and a mask of 16 unsigned bits.
     *
     * @param port see the record component
     * @param serial see the record component
     * @param mask see the record component
     */
    public BoxId {
        Objects.requireNonNull(port, "port");
        if (serial < 0 || serial > 0xFFFFFFFFL) {
            throw new IllegalArgumentException("serial " + serial + " is not 0 to 4294967295");
        }
        if (mask < 0 || mask > 0xFFFF) {
            throw new IllegalArgumentException("mask " + mask + " is not 0 to 65535");
        }
    }

    /**
     * Reads {@code PORT:MASK-SERIAL}.
     *
     * @param text e.g. {@code "USB:4-1234567"}
     * @return the box it names
     * @throws IllegalArgumentException when the text is not of that form
     */
    public static BoxId parse(String text) {
        int colon = text.lastIndexOf(':');
        int dash = text.indexOf('-', colon + 1);
        if (colon <= 0 || dash < 0) {
            throw new IllegalArgumentException("not PORT:MASK-SERIAL: " + text);
        }
        try {
            return new BoxId(text.substring(0, colon),
                    Long.parseLong(text.substring(dash + 1)),
                    Integer.parseInt(text.substring(colon + 1, dash)));
        } catch (NumberFormatException e) {
            throw new IllegalArgumentException("not PORT:MASK-SERIAL: " + text, e);
        }
    }

    /** @return {@code PORT:MASK-SERIAL} */
    @Override
    public String toString() {
        return port + ":" + mask + "-" + serial;
    }
}
