package com.mavu.junit;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.channels.FileChannel;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.util.List;
import org.junit.jupiter.api.Test;

/**
 * The extension tells the library of a fixture through the change counter the library itself
 * maps (it finds it by the same name), so that the fixture is seen without waiting.
 */
@SimulatedBoxes
class ChangeCounterTest {
    @Test
    void aFixtureIsToldThroughTheCounterTheLibraryMade(SimulatorState state) throws IOException {
        state.load(new SimFixture().port("FIRST", 1).done());
        assertEquals(List.of("FIRST"), state.runtime().portNames());
        // The library has looked at the files: its counter is there (the extension makes none).
        Path counter = SimulatorExtension.counterOf(state.stateFile());
        assertNotNull(counter, "no counter folder the library would use");
        assertTrue(Files.isRegularFile(counter, LinkOption.NOFOLLOW_LINKS), counter.toString());
        long before = valueOf(counter);
        state.load(new SimFixture().port("SECOND", 2).done());
        assertEquals(before + 1, valueOf(counter), "the fixture was told through " + counter);
        assertEquals(List.of("SECOND"), state.runtime().portNames());
    }

    private static long valueOf(Path counter) throws IOException {
        try (FileChannel channel = FileChannel.open(counter)) {
            ByteBuffer bytes = ByteBuffer.allocate(Long.BYTES).order(ByteOrder.nativeOrder());
            channel.read(bytes, 0);
            return bytes.getLong(0);
        }
    }
}
