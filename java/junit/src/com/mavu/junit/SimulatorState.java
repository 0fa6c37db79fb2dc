package com.mavu.junit;

import com.mavu.key.Box;
import com.mavu.key.BoxId;
import com.mavu.key.KeyRuntime;
import com.mavu.key.Port;
import java.nio.file.Path;
import java.util.List;

/**
 * The simulated boxes of the running test: load a fixture built in code, and read the boxes as
 * the simulator holds them now (to assert what the test changed). Reads go through a
 * {@link KeyRuntime} that the extension opens for the test and closes after it.
 */
public final class SimulatorState {
    private final Path stateFile;
    private KeyRuntime runtime;

    SimulatorState(Path stateFile) {
        this.stateFile = stateFile;
    }

    /** @return the JVM's state file, which holds this test's boxes while it runs */
    public Path stateFile() {
        return stateFile;
    }

    /**
     * Replaces the state with {@code fixture}: the simulator reads it at its next call.
     *
     * @param fixture the boxes
     */
    public void load(SimFixture fixture) {
        SimulatorExtension.replaceState(stateFile, fixture.toJson());
    }

    /**
     * Replaces the state with a state file's JSON text.
     *
     * @param json the state in the simulator's JSON form
     */
    public void load(String json) {
        SimulatorExtension.replaceState(stateFile, json);
    }

    /** @return a runtime on this test's boxes, open until the test ends */
    public synchronized KeyRuntime runtime() {
        if (runtime == null) {
            runtime = KeyRuntime.open();
        }
        return runtime;
    }

    /** @return every box of every port, read now */
    public List<Box> boxes() {
        return runtime().boxes();
    }

    /**
     * @param id the box
     * @return the box, read now
     */
    public Box box(BoxId id) {
        return runtime().box(id);
    }

    /** @return every port with its boxes, read now */
    public List<Port> ports() {
        return runtime().ports();
    }

    synchronized void close() {
        if (runtime != null) {
            runtime.close();
            runtime = null;
        }
    }
}
