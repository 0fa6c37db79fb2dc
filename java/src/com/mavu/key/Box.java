package com.mavu.key;

import java.util.List;
import java.util.Optional;

/**
 * A box's configuration and entries, read at one moment.
 *
 * @param id the box (port and serial record)
 * @param version the box's type word ({@code usVersion})
 * @param programCount the box's programming counter
 * @param configuration the configuration flags ({@code ulConfig})
 * @param extMemSize the size of the extended memory ({@code usExtMemSize}; pages = size / 2)
 * @param asicBuild non-zero for boxes of the newer generation
 * @param entries the entries the box reports, in slot order (unmodifiable)
 */
public record Box(BoxId id, int version, long programCount, long configuration, int extMemSize,
        int asicBuild, List<Entry> entries) {
    /**
     * Keeps an unmodifiable copy of the entries.
     *
     * @param id see the record component
     * @param version see the record component
     * @param programCount see the record component
     * @param configuration see the record component
     * @param extMemSize see the record component
     * @param asicBuild see the record component
     * @param entries see the record component
     */
    public Box {
        entries = List.copyOf(entries);
    }

    /**
     * The box type 1 to 7: for the newer generation (an ASIC build, or a serial mask of 8 or
     * more) 7 for an odd type word and 6 for an even one; otherwise the type word itself.
     *
     * @return the box type
     */
    public int type() {
        if (asicBuild != 0 || id.mask() >= 8) {
            return (version & 1) != 0 ? 7 : 6;
        }
        return version;
    }

    /** @return the number of extended-memory pages in each of user and protected memory */
    public int pageCount() {
        return extMemSize / 2;
    }

    /**
     * @param firmCode the firm code
     * @param userCode the user code
     * @return the first entry with these codes
     */
    public Optional<Entry> entry(long firmCode, long userCode) {
        return entries.stream()
                .filter(e -> e.firmCode() == firmCode && e.userCode() == userCode)
                .findFirst();
    }
}
