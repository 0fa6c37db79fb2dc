package com.mavu.key;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.mavu.junit.SimFixture;
import com.mavu.junit.SimulatedBoxes;
import com.mavu.junit.SimulatorState;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import java.util.concurrent.atomic.AtomicInteger;
import java.util.stream.Collectors;
import java.util.stream.IntStream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * Run with JUnit's parallel execution on: every test gets exactly its own boxes, changes them,
 * and reads its own change afterwards; none sees another's, and the lock on the state file
 * keeps the tests with simulated boxes from overlapping.
 */
@SimulatedBoxes
class FixtureIsolationTest {
    private static final AtomicInteger INSIDE = new AtomicInteger();

    static IntStream cases() {
        return IntStream.range(0, 24);
    }

    @ParameterizedTest
    @MethodSource("cases")
    void eachTestSeesAndChangesOnlyItsOwnBoxes(int n, SimulatorState state) throws Exception {
        assertEquals(1, INSIDE.incrementAndGet(), "another test with simulated boxes runs");
        try {
            String portName = "P" + n;
            BoxId mine = new BoxId(portName, 10_000 + n, 1 + n % 7);
            BoxId second = new BoxId(portName, 20_000 + n, 1);
            state.load(new SimFixture().port(portName, 100 + n)
                    .box(mine.serial(), mine.mask()).programCount(n).limitCounter(0, 100 + n, 1, n)
                    .box(second.serial(), second.mask()).entry(0x200, 300 + n, 0).done());

            assertEquals(List.of(portName), state.runtime().portNames());
            assertEquals(List.of(mine, second), ids(state.boxes()));
            Box box = state.box(mine);
            assertEquals(n, box.programCount());
            assertEquals(List.of(new Entry(1, 0x1100, 100 + n, 1, n, 0)), box.entries());

            Path update = UpdateFiles.write(Files.createTempFile("isolation-" + n, ".rtu"),
                    List.of(UpdateFiles.newEntry(mine, n, 5, 200 + n)));
            try {
                UpdateResult result = state.runtime().executeUpdate(update, List.of(mine));
                assertEquals(1, result.boxesUpdated());
            } finally {
                Files.delete(update);
            }
            Entry added = state.box(mine).entry(200 + n, 9).orElseThrow();
            assertEquals(6, added.number());
            assertEquals(List.of(new Entry(1, 0x200, 300 + n, 0, 0, 0)),
                    state.box(second).entries(), "the other box is unchanged");
        } finally {
            INSIDE.decrementAndGet();
        }
    }

    @Test
    @SimulatedBoxes("two-ports.json")
    void aFixtureFileOfTheMethod(SimulatorState state) {
        assertEquals(1, INSIDE.incrementAndGet(), "another test with simulated boxes runs");
        try {
            assertEquals(List.of(BoxId.parse("USB:4-777"), BoxId.parse("USB:8-778"),
                    BoxId.parse("COM1:1-779")), ids(state.boxes()));
            assertEquals(12, state.box(BoxId.parse("USB:8-778")).programCount());
        } finally {
            INSIDE.decrementAndGet();
        }
    }

    @Test
    void withoutFixtureTheStateHasNoPorts(SimulatorState state) {
        assertEquals(1, INSIDE.incrementAndGet(), "another test with simulated boxes runs");
        try {
            assertEquals(List.of(), state.ports());
            assertTrue(state.stateFile().isAbsolute());
        } finally {
            INSIDE.decrementAndGet();
        }
    }

    static List<BoxId> ids(List<Box> boxes) {
        return boxes.stream().map(Box::id).collect(Collectors.toList());
    }
}
