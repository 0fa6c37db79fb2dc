package com.mavu.key;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.mavu.ZyJavaApi;
import com.mavu.junit.SimFixture;
import com.mavu.junit.SimulatedBoxes;
import com.mavu.junit.SimulatorState;
import java.nio.ByteBuffer;
import java.nio.ReadOnlyBufferException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.time.LocalDate;
import java.time.temporal.ChronoUnit;
import java.util.ArrayList;
import java.util.List;
import java.util.OptionalInt;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.function.Consumer;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/** The layer against the simulator, on boxes of each test's own. */
@SimulatedBoxes
class KeyLayerTest {
    static final BoxId OLDER = new BoxId("USB", 1234567, 4);
    static final BoxId NEWER = new BoxId("USB", 2345678, 8);
    static final BoxId FAULTY = new BoxId("USB", 42, 1);
    static final LocalDate PACKED = LocalDate.of(2030, 12, 31);
    static final LocalDate DAY_FORM = LocalDate.of(2075, 6, 30);
    static final byte[] ACCESS = {1, 2, 3, 4, 5, 6, 7, 8};

    static byte[] page(int first) {
        byte[] page = new byte[32];
        for (int i = 0; i < page.length; ++i) {
            page[i] = (byte) (first + i);
        }
        return page;
    }

    static SimFixture fixture() {
        return new SimFixture()
                .port("USB", 1)
                .box(OLDER.serial(), OLDER.mask()).version(3).programCount(5).config(0x1A)
                .entry(0x200, 10, 0).limitCounter(1, 10, 2, 7).expiring(2, 10, 3, PACKED)
                .entry(0x303, 0, 0).entry(0x104, 10, 1)
                .box(NEWER.serial(), NEWER.mask()).version(4).programCount(300).extMemSize(8)
                .expiring(0, 20, 2, DAY_FORM).userPage(1, page(1))
                .protectedPage(2, page(100), ACCESS)
                .box(FAULTY.serial(), FAULTY.mask()).faults(8, 0)
                .port("LPT1", 2).listError(8)
                .port("EMPTY", 3)
                .done();
    }

    @Test
    void portsAndBoxesAreTheFixturesValues(SimulatorState state) {
        state.load(fixture());
        KeyRuntime runtime = state.runtime();
        assertEquals(List.of("USB", "LPT1", "EMPTY"), runtime.portNames());
        assertEquals(new Port("USB", List.of(OLDER, NEWER, FAULTY), 3), runtime.port("USB"));
        assertEquals(new Port("EMPTY", List.of(), 0), runtime.port("EMPTY"));

        Box older = runtime.box(OLDER);
        assertEquals(List.of(3, 5L, 0x1AL, 0, 0), List.of(older.version(), older.programCount(),
                older.configuration(), older.extMemSize(), older.asicBuild()));
        assertEquals(3, older.type());
        Box newer = runtime.box(NEWER);
        assertEquals(6, newer.type(), "mask 8 is the newer generation, even type word");
        assertEquals(4, newer.pageCount());
        assertThrows(UnsupportedOperationException.class, () -> older.entries().clear());
    }

    @Test
    void entriesHaveTheirKindAndExtensionDecoded(SimulatorState state) {
        state.load(fixture());
        List<Entry> entries = state.box(OLDER).entries();
        assertEquals(5, entries.size());
        record Expected(Entry.Kind kind, Entry.Extension extension, OptionalInt counter,
                LocalDate date) {}
        OptionalInt none = OptionalInt.empty();
        List<Expected> expected = List.of(
                new Expected(Entry.Kind.MASTER_ENTRY, Entry.Extension.NONE, none, null),
                new Expected(Entry.Kind.ENTRY, Entry.Extension.LIMIT_COUNTER, OptionalInt.of(7),
                        null),
                new Expected(Entry.Kind.ENTRY, Entry.Extension.EXPIRATION_DATE, OptionalInt.empty(),
                        PACKED),
                new Expected(Entry.Kind.USER_DATA, Entry.Extension.NONE, OptionalInt.empty(), null),
                new Expected(Entry.Kind.ENTRY, Entry.Extension.NONE, OptionalInt.empty(), null));
        for (int i = 0; i < expected.size(); ++i) {
            Entry e = entries.get(i);
            Expected x = expected.get(i);
            assertEquals(i + 1, e.number());
            assertEquals(x, new Expected(e.kind(), e.extension(), e.limitCounter(),
                    e.expirationDate().orElse(null)), "entry " + e.number());
        }
        assertEquals(OptionalInt.of((int) ChronoUnit.DAYS.between(LocalDate.now(), PACKED)),
                entries.get(2).daysLeft());

        Entry late = state.box(NEWER).entries().get(0);
        assertEquals(0x2000, late.control() & 0x6000, "reported in the day-number form");
        assertEquals(Entry.Extension.EXPIRATION_DATE, late.extension());
        assertEquals(DAY_FORM, late.expirationDate().orElseThrow());
        assertEquals(OptionalInt.empty(), late.daysLeft());
    }

    @Test
    void boxTypeFollowsTheGenerationRule() {
        int[][] cases = {
            // version, mask, asic build, type
            {3, 4, 0, 3}, {1, 1, 0, 1}, {4, 8, 0, 6}, {5, 8, 0, 7}, {2, 1, 5, 6}, {3, 7, 1, 7},
        };
        for (int[] c : cases) {
            Box box = new Box(new BoxId("P", 1, c[1]), c[0], 0, 0, 0, c[2], List.of());
            assertEquals(c[3], box.type(), "version " + c[0] + ", mask " + c[1]);
        }
    }

    @Test
    void pagesAreCopiesOfTheBoxesMemory(SimulatorState state) {
        state.load(fixture());
        KeyRuntime runtime = state.runtime();
        MemoryPage user = runtime.readUserPage(NEWER, 1);
        assertArrayEquals(page(1), user.bytes());
        user.bytes()[0] = 99;
        assertArrayEquals(page(1), user.bytes(), "bytes() hands out a copy");
        ByteBuffer buffer = user.buffer();
        assertThrows(ReadOnlyBufferException.class, () -> buffer.put(0, (byte) 1));
        assertArrayEquals(new byte[32], runtime.readUserPage(NEWER, 0).bytes());
        MemoryPage guarded = runtime.readProtectedPage(NEWER, 2, ACCESS);
        assertTrue(guarded.isProtected());
        assertArrayEquals(page(100), guarded.bytes());
        assertEquals(guarded, runtime.readProtectedPage(NEWER, 2, ACCESS));
    }

    @Test
    void entryAccessEncryptsAndDecrypts(SimulatorState state) {
        state.load(fixture());
        byte[] text = "sixteen bytes...".getBytes(StandardCharsets.US_ASCII);
        try (EntryAccess entry = state.runtime().access(10, 1, "test")) {
            byte[] secret = entry.encrypt(text, 0x5EED);
            assertFalse(java.util.Arrays.equals(text, secret));
            assertArrayEquals(text, entry.decrypt(secret, 0x5EED));
            assertNotEquals(java.util.Arrays.toString(secret),
                    java.util.Arrays.toString(entry.encrypt(text, 0x5EEE)));
        }
    }

    /** A failing call, the exception it must throw. */
    record Failure(String what, Consumer<KeyRuntime> call, MavuKeyException.Source source,
            int code, String operation, BoxId box, String text) {}

    @Test
    void everyFailureIsOneExceptionWithCodeTextBoxAndOperation(SimulatorState state,
            @TempDir Path dir) {
        state.load(fixture());
        MavuKeyException.Source rt = MavuKeyException.Source.RUNTIME;
        MavuKeyException.Source engine = MavuKeyException.Source.ENGINE;
        BoxId absent = new BoxId("USB", 1, 4);
        List<Failure> failures = List.of(
                new Failure("unknown port", r -> r.port("NOPE"), rt, 3, "ZybListPort2", null,
                        "port not found"),
                new Failure("port that fails listing", r -> r.port("LPT1"), rt, 8,
                        "ZybListPort2", null, "the box did not answer a read"),
                new Failure("box not on its port", r -> r.box(absent), rt, 6, "ZybListBox2",
                        absent, "box not found on the port"),
                new Failure("box that fails reads", r -> r.box(FAULTY), rt, 8, "ZybListBox2",
                        FAULTY, "the box did not answer a read"),
                new Failure("protected page, wrong access value",
                        r -> r.readProtectedPage(NEWER, 2, new byte[8]), rt, 13, "ZybListBox2",
                        NEWER, "access denied (wrong access value for a protected page)"),
                new Failure("page beyond the memory", r -> r.readUserPage(NEWER, 4), rt, 4,
                        "ZybListBox2", NEWER, "invalid parameter"),
                new Failure("no such entry", r -> r.access(99, 99, "x"), rt, 10, "ZybAccess2",
                        null, "entry not found"),
                new Failure("context of a box not on its port",
                        r -> r.createContext(dir.resolve("c.rtc"), List.of(absent), false),
                        engine, 18, "CreateRemoteContext", absent,
                        "A MavuBox with the specified Serial Number was not found (18)."),
                new Failure("extension context of a box not on its port",
                        r -> r.extensionContext(absent, 1), MavuKeyException.Source.EXTENSION, 6,
                        "ZyxGetRemoteContext2", absent, "box not found on the port"),
                new Failure("update file missing",
                        r -> r.executeUpdate(dir.resolve("none.rtu"), List.of(OLDER)), engine,
                        999, "ExecuteRemoteUpdate", OLDER, "none.rtu not found"));
        for (Failure f : failures) {
            MavuKeyException e = assertThrows(MavuKeyException.class,
                    () -> f.call.accept(state.runtime()), f.what);
            assertEquals(List.of(f.source, f.code, f.operation),
                    List.of(e.source(), e.code(), e.operation()), f.what);
            assertEquals(f.box, e.box(), f.what);
            assertTrue(e.libraryText().contains(f.text), f.what + ": " + e.libraryText());
            assertTrue(e.getMessage().contains(f.operation) && e.getMessage().contains(
                    e.libraryText()), e.getMessage());
        }
        assertFalse(Files.exists(dir.resolve("c.rtc")), "no context written for a missing box");
    }

    @Test
    void updateResultSaysPerBoxWhatHappened(SimulatorState state, @TempDir Path dir)
            throws Exception {
        state.load(fixture());
        KeyRuntime runtime = state.runtime();
        assertTrue(runtime.createContext(dir.resolve("boxes.rtc"), List.of(OLDER, NEWER), false)
                > 0);
        assertTrue(Files.readString(dir.resolve("boxes.rtc"), StandardCharsets.US_ASCII)
                .contains("of MavuBox with Serial Number 8-2345678:"));

        Path update = UpdateFiles.write(dir.resolve("u.rtu"), List.of(
                UpdateFiles.newEntry(OLDER, 5, 8, 81),
                UpdateFiles.newEntry(NEWER, 301, 8, 82)));
        BoxId unlisted = new BoxId("USB", FAULTY.serial(), FAULTY.mask());
        UpdateResult result = runtime.executeUpdate(update, List.of(OLDER, NEWER, unlisted));
        assertEquals(1, result.boxesUpdated());
        List<UpdateResult.BoxOutcome> outcomes = result.outcomes();
        assertEquals(new UpdateResult.BoxOutcome(OLDER, UpdateResult.Status.UPDATED, 0, "",
                List.of("Entry 9 (contents 81:9) new programmed.")),
                outcomes.get(0));
        assertEquals(List.of(UpdateResult.Status.SKIPPED, 2205),
                List.of(outcomes.get(1).status(), outcomes.get(1).code()));
        assertTrue(outcomes.get(1).reason().contains("counter value 301 instead of 300"),
                outcomes.get(1).reason());
        assertEquals(List.of(UpdateResult.Status.SKIPPED, 18),
                List.of(outcomes.get(2).status(), outcomes.get(2).code()));
        assertTrue(state.box(OLDER).entry(81, 9).isPresent(), "the state holds the change");
        assertTrue(state.box(NEWER).entry(82, 9).isEmpty());
    }

    @Test
    void extensionContextAndUpdateInMemory(SimulatorState state) {
        state.load(fixture());
        KeyRuntime runtime = state.runtime();
        byte[] context = runtime.extensionContext(OLDER, 2);
        String text = new String(context, StandardCharsets.US_ASCII);
        assertTrue(text.contains("of MavuBox with Serial Number 4-1234567:\r\n"), text);
        assertTrue(text.contains("of MavuBox with Serial Number 8-2345678:\r\n"), text);
        assertNotEquals(0, context[context.length - 1], "no final zero byte");

        byte[] update = UpdateFiles.text(List.of(UpdateFiles.newEntry(OLDER, 5, 8, 97)))
                .getBytes(StandardCharsets.US_ASCII);
        assertEquals(1, runtime.extensionUpdate(OLDER, 1, update));
        assertEquals(9, state.box(OLDER).entry(97, 9).orElseThrow().number());
    }

    @Test
    void closeReleasesEveryHandleItOpened(SimulatorState state) {
        state.load(fixture());
        KeyRuntime runtime = KeyRuntime.open();
        EntryAccess first = runtime.access(10, 1, "a");
        EntryAccess second = runtime.access(10, 2, "b");
        first.close();
        runtime.close();
        for (long handle : new long[] {first.handle, second.handle, runtime.subsystem}) {
            assertEquals(0, ZyJavaApi.ZybRelease2(handle), "handle " + handle + " still open");
            assertEquals(1, ZyJavaApi.ZybGetLastError());
        }
        assertThrows(IllegalStateException.class, () -> runtime.box(OLDER));
        assertThrows(IllegalStateException.class, () -> second.encrypt(new byte[16], 1));
        runtime.close();
        second.close();
    }

    @Test
    void oneRuntimeServesManyThreads(SimulatorState state) throws Exception {
        state.load(fixture());
        KeyRuntime runtime = state.runtime();
        Box expected = runtime.box(OLDER);
        byte[] text = "sixteen bytes...".getBytes(StandardCharsets.US_ASCII);
        ExecutorService pool = Executors.newFixedThreadPool(8);
        try {
            List<Future<?>> done = new ArrayList<>();
            for (int t = 0; t < 8; ++t) {
                done.add(pool.submit(() -> {
                    for (int i = 0; i < 100; ++i) {
                        assertEquals(expected, runtime.box(OLDER));
                        MavuKeyException e = assertThrows(MavuKeyException.class,
                                () -> runtime.box(FAULTY));
                        assertEquals(8, e.code(), "the code of this thread's failure");
                        try (EntryAccess entry = runtime.access(10, 1, "t")) {
                            assertArrayEquals(text, entry.decrypt(entry.encrypt(text, i), i));
                        }
                    }
                    return null;
                }));
            }
            for (Future<?> f : done) {
                f.get();
            }
        } finally {
            pool.shutdown();
        }
    }
}
