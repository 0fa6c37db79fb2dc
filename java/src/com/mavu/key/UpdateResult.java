package com.mavu.key;

import java.util.List;

/**
 * What {@link KeyRuntime#executeUpdate} did to each box.
 *
 * @param outcomes one outcome per box, in the order the boxes were given (unmodifiable)
 */
public record UpdateResult(List<BoxOutcome> outcomes) {
    /**
     * Keeps an unmodifiable copy of the outcomes.
     *
     * @param outcomes see the record component
     */
    public UpdateResult {
        outcomes = List.copyOf(outcomes);
    }

    /** What happened to one box. */
    public enum Status {
        /** Programmed from its section and verified. */
        UPDATED,
        /** Left as it was: no section for it, or its section needs another counter. */
        SKIPPED
    }

    /**
     * One box's outcome.
     *
     * @param box the box
     * @param status updated or skipped
     * @param code the engine's code for a skipped box (18: no section or not on its port,
     *     2205: another programming counter needed); 0 for an updated box
     * @param reason the engine's text for a skipped box; empty for an updated box
     * @param changes the change lines of an updated box (unmodifiable)
     */
    public record BoxOutcome(BoxId box, Status status, int code, String reason,
            List<String> changes) {
        /**
         * Keeps an unmodifiable copy of the change lines.
         *
         * @param box see the record component
         * @param status see the record component
         * @param code see the record component
         * @param reason see the record component
         * @param changes see the record component
         */
        public BoxOutcome {
            changes = List.copyOf(changes);
        }
    }

    /** @return how many boxes were updated */
    public int boxesUpdated() {
        return (int) outcomes.stream().filter(o -> o.status() == Status.UPDATED).count();
    }
}
