package com.mavu.key;

import java.util.List;

/**
 * A port and the boxes the runtime lists on it.
 *
 * <p>The list native carries at most ten serial records; {@code boxCount} is the number of
 * boxes the runtime reported, so a port with more boxes has {@code boxCount > boxes().size()}.
 *
 * @param name the runtime's port name
 * @param boxes the boxes listed, in the runtime's order (at most ten, unmodifiable)
 * @param boxCount how many boxes the runtime reported on the port
 */
public record Port(String name, List<BoxId> boxes, int boxCount) {
    /**
     * Keeps an unmodifiable copy of the list.
     *
     * @param name see the record component
     * @param boxes see the record component
     * @param boxCount see the record component
     */
    public Port {
        boxes = List.copyOf(boxes);
    }
}
