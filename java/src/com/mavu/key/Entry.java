package com.mavu.key;

import java.time.DateTimeException;
import java.time.LocalDate;
import java.util.Optional;
import java.util.OptionalInt;

/**
 * One entry of a box as the box reports it, with its kind and its extension decoded from the
 * control word.
 *
 * @param number the entry's slot, 1 to 10 (slot 0 of the control word is entry 1)
 * @param control the entry's {@code flCtrl}, unsigned 32 bits
 * @param firmCode the firm code
 * @param userCode the user code
 * @param data1 {@code ulData1}: the counter, the date or the data, by the extension
 * @param data2 {@code ulData2}
 */
public record Entry(int number, long control, long firmCode, long userCode, long data1,
        long data2) {

    /** The kind of an entry, bits 8 to 11 of its control word. */
    public enum Kind {
        /** No entry in the slot (0). */
        NONE,
        /** An entry with firm and user code (0x100). */
        ENTRY,
        /** A master entry (0x200). */
        MASTER_ENTRY,
        /** A user data entry: data1 and data2 hold the data (0x300). */
        USER_DATA,
        /** A slot that cannot be programmed (0xD00). */
        LOCKED,
        /** A kind without a name of its own. */
        OTHER
    }

    /** What the entry's extension holds, bits 12 to 14 of its control word. */
    public enum Extension {
        /** No extension. */
        NONE,
        /** A limit counter (0x1000): {@link #limitCounter()}, {@link #counterChanges()}. */
        LIMIT_COUNTER,
        /** An expiration date (0x4000, or 0x2000 in the day-number form). */
        EXPIRATION_DATE,
        /** A data extension (0x2000): data1 and data2. */
        DATA
    }

    /** @return the kind decoded from bits 8 to 11 */
    public Kind kind() {
        switch ((int) (control & 0xF00)) {
            case 0:
                return Kind.NONE;
            case 0x100:
                return Kind.ENTRY;
            case 0x200:
                return Kind.MASTER_ENTRY;
            case 0x300:
                return Kind.USER_DATA;
            case 0xD00:
                return Kind.LOCKED;
            default:
                return Kind.OTHER;
        }
    }

    /** @return the extension decoded from bits 12 to 14 (and the day-number form's data) */
    public Extension extension() {
        if ((control & 0x1000) != 0) {
            return Extension.LIMIT_COUNTER;
        }
        if ((control & 0x4000) != 0 || (control & 0x2000) != 0 && isDayNumberForm()) {
            return Extension.EXPIRATION_DATE;
        }
        if ((control & 0x2000) != 0) {
            return Extension.DATA;
        }
        return Extension.NONE;
    }

    /** @return the extension flags, bits 16 to 18 of the control word */
    public int extensionFlags() {
        return (int) ((control >> 16) & 7);
    }

    /** @return the limit counter's value (20 bits), when the entry has one */
    public OptionalInt limitCounter() {
        return extension() == Extension.LIMIT_COUNTER ? OptionalInt.of((int) (data1 & 0xFFFFF))
                : OptionalInt.empty();
    }

    /** @return how often the limit counter changed (the low byte of data2), when it has one */
    public OptionalInt counterChanges() {
        return extension() == Extension.LIMIT_COUNTER ? OptionalInt.of((int) (data2 & 0xFF))
                : OptionalInt.empty();
    }

    /**
     * The expiration date, from either form: the packed date (year, month, day in data1) or
     * the day number since 1970-01-01 (data1 = 0xFFFF0000 + day).
     *
     * @return the date, when the entry has one that is a valid date
     */
    public Optional<LocalDate> expirationDate() {
        if (extension() != Extension.EXPIRATION_DATE) {
            return Optional.empty();
        }
        try {
            if ((control & 0x4000) != 0) {
                return Optional.of(LocalDate.of((int) ((data1 >> 16) & 0xFFF),
                        (int) ((data1 >> 8) & 0xFF), (int) (data1 & 0xFF)));
            }
            long day = data1 & 0xFFFF;
            return day >= 0xFFFD ? Optional.empty() : Optional.of(LocalDate.ofEpochDay(day));
        } catch (DateTimeException e) {
            return Optional.empty();
        }
    }

    /**
     * @return the days left until the expiration date as the box reports them (packed form
     *     only; empty once the date has passed or in the day-number form)
     */
    public OptionalInt daysLeft() {
        if ((control & 0x4000) == 0 || (control & 0x1000) != 0 || (data2 & 0xFFFF) == 0xFFFF) {
            return OptionalInt.empty();
        }
        return OptionalInt.of((int) (data2 & 0xFFFF));
    }

    private boolean isDayNumberForm() {
        return (data1 >>> 16) == 0xFFFF && (data2 & 0xFF) == 0xFF;
    }
}
