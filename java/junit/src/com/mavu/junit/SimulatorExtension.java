package com.mavu.junit;

import com.mavu.MavuKey;
import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.io.UncheckedIOException;
import java.lang.invoke.MethodHandles;
import java.lang.invoke.VarHandle;
import java.nio.ByteOrder;
import java.nio.MappedByteBuffer;
import java.nio.channels.FileChannel;
import java.nio.charset.Charset;
import java.nio.charset.StandardCharsets;
import java.nio.file.AtomicMoveNotSupportedException;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardCopyOption;
import java.nio.file.StandardOpenOption;
import java.util.Optional;
import org.junit.jupiter.api.extension.AfterEachCallback;
import org.junit.jupiter.api.extension.BeforeEachCallback;
import org.junit.jupiter.api.extension.ExtensionConfigurationException;
import org.junit.jupiter.api.extension.ExtensionContext;
import org.junit.jupiter.api.extension.ParameterContext;
import org.junit.jupiter.api.extension.ParameterResolver;
import org.junit.platform.commons.support.AnnotationSupport;

/**
 * The extension behind {@link SimulatedBoxes}: before each test it replaces the JVM's
 * simulator state file with the test's fixture, and it resolves {@link SimulatorState}
 * parameters.
 *
 * <p>The state file is the one the library was loaded with: the property
 * {@code com.mavu.simfile} or the variable {@code MAVUKEY_SIM_FILE} when either is set; else,
 * when nothing has loaded the library yet, a new file in a new temporary folder, which the
 * extension names in {@code com.mavu.simfile} before it loads the library. A JVM that loaded
 * the library on the built-in default boxes, or with a runtime library, cannot serve: the
 * first test fails with a message that says so.
 *
 * <p>A fixture is written to a new file beside the state file and moved over it, so that the
 * simulator sees another version of the file at its next call and reads it anew (the changes
 * the previous test left in the journal belong to the old version and no longer count); the
 * journal is then emptied, and one is added to the file's change counter (its first 8 bytes,
 * mapped, in the machine's byte order), so that the library looks at the files at its next
 * call: on Windows {@code FILE.counter} beside the file; elsewhere the counter the library
 * keeps in the user's private counter folder ({@code MAVUKEY_COUNTER_DIR}, else
 * {@code /dev/shm/mavukey-UID}), named by the hash of the device and index of the folder
 * holding the file and the file's name. Where there is none to add to, the extension waits as
 * long as the library may take to see the fixture without it. Only this JVM may use the state
 * file while tests run.
 */
public final class SimulatorExtension implements BeforeEachCallback, AfterEachCallback,
        ParameterResolver {
    /** The resource lock every test with simulated boxes holds. */
    public static final String STATE_FILE_LOCK = "com.mavu.simfile";

    private static final String EMPTY_STATE = "{\"ports\": []}\n";
    private static final ExtensionContext.Namespace NAMESPACE =
            ExtensionContext.Namespace.create(SimulatorExtension.class);
    private static final VarHandle COUNTER =
            MethodHandles.byteBufferViewVarHandle(long[].class, ByteOrder.nativeOrder());
    /**
     * How long the library may take to see a change it was not told of: a counter that cannot
     * be written makes the extension wait this long, so that the next call still sees the
     * fixture.
     */
    private static final long UNTOLD_CHANGE_MILLIS = 40;
    private static Path stateFile;
    private static String refusal;

    /** Made by JUnit for {@link SimulatedBoxes}. */
    public SimulatorExtension() {}

    /** The JVM's state file, chosen (and the library loaded on it) on first use. */
    static synchronized Path stateFile() {
        if (refusal != null) {
            throw new ExtensionConfigurationException(refusal);
        }
        if (stateFile != null) {
            return stateFile;
        }
        String chosen = firstSet(System.getProperty("com.mavu.simfile"),
                System.getenv("MAVUKEY_SIM_FILE"));
        Path file = null;
        try {
            if (chosen == null) {
                file = Files.createTempDirectory("mavukey-junit-").resolve("boxes.json");
                Files.writeString(file, EMPTY_STATE, StandardCharsets.UTF_8);
                System.setProperty("com.mavu.simfile", file.toString());
                if (firstSet(System.getProperty("com.mavu.runtime"),
                            System.getenv("MAVUKEY_RUNTIME")) == null) {
                    System.setProperty("com.mavu.runtime", "simulator");
                }
            } else {
                file = Paths.get(chosen).toAbsolutePath();
                if (!Files.exists(file)) {
                    Files.writeString(file, EMPTY_STATE, StandardCharsets.UTF_8);
                }
            }
            String cause = MavuKey.unavailabilityCause();
            String used = cause == null ? MavuKey.simulatorStateFile() : null;
            if (cause != null) {
                refusal = "the MavuKey library cannot be used: " + cause;
            } else if (used == null || !Files.isSameFile(Paths.get(used), file)) {
                refusal = "the MavuKey library was loaded on " + MavuKey.runtime()
                        + " before the first test with simulated boxes; one state file serves"
                        + " a JVM: set -Dcom.mavu.simfile=FILE for the test JVM, or run these"
                        + " tests in a JVM of their own";
            }
        } catch (IOException e) {
            refusal = "cannot prepare the simulator's state file: " + e;
        }
        if (refusal != null) {
            throw new ExtensionConfigurationException(refusal);
        }
        stateFile = file;
        return stateFile;
    }

    private static String firstSet(String property, String environment) {
        if (property != null && !property.isEmpty()) {
            return property;
        }
        return environment != null && !environment.isEmpty() ? environment : null;
    }

    /** Puts {@code json} in place of the state file, whole, and empties its journal. */
    static void replaceState(Path file, String json) {
        try {
            Path part = Files.createTempFile(file.getParent(), "." + file.getFileName(), ".part");
            try {
                Files.writeString(part, json, StandardCharsets.UTF_8);
                try {
                    Files.move(part, file, StandardCopyOption.ATOMIC_MOVE,
                            StandardCopyOption.REPLACE_EXISTING);
                } catch (AtomicMoveNotSupportedException e) {
                    Files.move(part, file, StandardCopyOption.REPLACE_EXISTING);
                }
            } finally {
                Files.deleteIfExists(part);
            }
            Path journal = file.resolveSibling(file.getFileName() + ".journal");
            if (Files.exists(journal)) {
                Files.write(journal, new byte[0]);
            }
        } catch (IOException e) {
            throw new UncheckedIOException("cannot write the simulator's state file " + file, e);
        }
        tellChange(counterOf(file));
    }

    /**
     * The change counter the library keeps for the state file {@code file} (a link followed to
     * its target), or null when there is none it would use (its folder refused: the library
     * then looks at the files at every call).
     */
    static Path counterOf(Path file) {
        try {
            Path target = file.toAbsolutePath();
            for (int depth = 0; depth < 40 && Files.isSymbolicLink(target); ++depth) {
                target = target.resolveSibling(Files.readSymbolicLink(target));
            }
            String name = target.getFileName().toString();
            if (File.separatorChar == '\\') {
                return target.resolveSibling(name + ".counter");
            }
            // The user as the system knows it: the owner of the file this JVM just wrote.
            int uid = (Integer) Files.getAttribute(file, "unix:uid", LinkOption.NOFOLLOW_LINKS);
            String chosen = System.getenv("MAVUKEY_COUNTER_DIR");
            Path home = chosen != null && !chosen.isEmpty() ? Paths.get(chosen)
                    : Paths.get("/dev/shm", "mavukey-" + uid);
            if (!Files.isDirectory(home, LinkOption.NOFOLLOW_LINKS)
                    || (Integer) Files.getAttribute(home, "unix:uid", LinkOption.NOFOLLOW_LINKS)
                            != uid
                    || ((Integer) Files.getAttribute(home, "unix:mode", LinkOption.NOFOLLOW_LINKS)
                            & 077) != 0) {
                return null;
            }
            Path folder = target.getParent();
            long hash = 0xcbf29ce484222325L;
            hash = fnv(hash, (Long) Files.getAttribute(folder, "unix:dev"));
            hash = fnv(hash, (Long) Files.getAttribute(folder, "unix:ino"));
            String encoding = System.getProperty("sun.jnu.encoding");
            byte[] bytes = name.getBytes(encoding != null && Charset.isSupported(encoding)
                    ? Charset.forName(encoding) : StandardCharsets.UTF_8);
            for (byte b : bytes) {
                hash = (hash ^ (b & 0xff)) * 0x100000001b3L;
            }
            return home.resolve(String.format("%016x.counter", hash));
        } catch (IOException | UnsupportedOperationException | IllegalArgumentException
                | ClassCastException e) {
            return null;
        }
    }

    /** FNV-1a of the 8 bytes of {@code value}, little-endian, on from {@code hash}. */
    private static long fnv(long hash, long value) {
        for (int i = 0; i < Long.BYTES; ++i) {
            hash = (hash ^ ((value >>> (8 * i)) & 0xff)) * 0x100000001b3L;
        }
        return hash;
    }

    /**
     * Adds one to the change counter at {@code counter} (a link is not followed), as the
     * library's own writers do. When there is none, or it cannot be written, the library still
     * sees the change once its look at the files is due: then this waits for that. (A counter
     * that is missing is mapped by no process of the library: each looks at its next call.)
     */
    static void tellChange(Path counter) {
        if (counter != null) {
            try (FileChannel channel = FileChannel.open(counter, StandardOpenOption.READ,
                    StandardOpenOption.WRITE, LinkOption.NOFOLLOW_LINKS)) {
                if (channel.size() >= Long.BYTES) {
                    MappedByteBuffer mapped =
                            channel.map(FileChannel.MapMode.READ_WRITE, 0, Long.BYTES);
                    // A file cut meanwhile makes this throw (InternalError), never fault.
                    COUNTER.getAndAdd(mapped, 0, 1L);
                    return;
                }
            } catch (IOException | UnsupportedOperationException | IllegalStateException
                    | InternalError e) {
                // waited for below
            }
        }
        try {
            Thread.sleep(UNTOLD_CHANGE_MILLIS);
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
    }

    @Override
    public void beforeEach(ExtensionContext context) throws IOException {
        Path file = stateFile();
        String resource = fixtureOf(context);
        String json = EMPTY_STATE;
        if (!resource.isEmpty()) {
            Class<?> owner = context.getRequiredTestClass();
            try (InputStream in = owner.getResourceAsStream(resource)) {
                if (in == null) {
                    throw new ExtensionConfigurationException("no fixture " + resource
                            + " on the class path of " + owner.getName());
                }
                json = new String(in.readAllBytes(), StandardCharsets.UTF_8);
            }
        }
        replaceState(file, json);
        context.getStore(NAMESPACE).put(SimulatorState.class, new SimulatorState(file));
    }

    @Override
    public void afterEach(ExtensionContext context) {
        SimulatorState state = context.getStore(NAMESPACE).remove(SimulatorState.class,
                SimulatorState.class);
        if (state != null) {
            state.close();
        }
    }

    private static String fixtureOf(ExtensionContext context) {
        Optional<SimulatedBoxes> found = context.getTestMethod()
                .flatMap(m -> AnnotationSupport.findAnnotation(m, SimulatedBoxes.class));
        if (found.isEmpty()) {
            found = context.getTestClass()
                    .flatMap(c -> AnnotationSupport.findAnnotation(c, SimulatedBoxes.class));
        }
        return found.map(SimulatedBoxes::value).orElse("");
    }

    @Override
    public boolean supportsParameter(ParameterContext parameter, ExtensionContext context) {
        return parameter.getParameter().getType() == SimulatorState.class;
    }

    @Override
    public Object resolveParameter(ParameterContext parameter, ExtensionContext context) {
        return context.getStore(NAMESPACE).get(SimulatorState.class, SimulatorState.class);
    }
}
