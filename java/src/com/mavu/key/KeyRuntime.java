package com.mavu.key;

import com.mavu.ZyJavaApi;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Objects;
import java.util.Set;
import java.util.concurrent.ConcurrentHashMap;
import java.util.concurrent.locks.ReentrantReadWriteLock;

/**
 * A box subsystem opened through the box runtime: ports, boxes, extended memory, entries, and
 * remote programming by the library's engine. Every failure throws {@link MavuKeyException}.
 *
 * <p>{@link #close()} releases every handle the object opened: the subsystem handle and the
 * entry handles of {@link #access} that were not closed already. After it every method throws
 * {@link IllegalStateException}.
 *
 * <p>Threads: an object may be used from several threads at once. They share the subsystem
 * handle and the set of open entries; each call reads the runtime's last error on its own
 * thread, where the runtime keeps it. The engine's last error is one store for the whole
 * process, so the remote-programming calls of every {@code KeyRuntime} in the JVM take one
 * lock in turn. {@link #close()} waits for the calls in progress and is safe to call more than
 * once.
 */
public final class KeyRuntime implements AutoCloseable {
    private static final int PORT_NOT_FOUND = 3;

    final long subsystem;
    private final Set<EntryAccess> entries = ConcurrentHashMap.newKeySet();
    private final ReentrantReadWriteLock lifecycle = new ReentrantReadWriteLock();
    private volatile boolean closed;

    private KeyRuntime(long subsystem) {
        this.subsystem = subsystem;
    }

    /**
     * Opens the local box subsystem of the runtime that serves the JVM (see
     * {@link com.mavu.MavuKey#runtime()}).
     *
     * @return the open runtime; close it when done
     * @throws MavuKeyException when the runtime refuses to open the subsystem
     */
    public static KeyRuntime open() {
        long handle = ZyJavaApi.ZybOpen2(0, 0, null, 0, 0, null);
        if (handle == 0) {
            throw runtimeFailure("ZybOpen2", null);
        }
        return new KeyRuntime(handle);
    }

    /**
     * The names of the runtime's ports, in its order.
     *
     * @return the port names (empty when the runtime has no port)
     */
    public List<String> portNames() {
        enter();
        try {
            StringBuffer text = new StringBuffer();
            if (ZyJavaApi.ZybEnumPorts2(subsystem, 0, text) == 0) {
                int code = ZyJavaApi.ZybGetLastError();
                if (code == PORT_NOT_FOUND) {
                    return List.of();  // no port at all: nothing matched the empty filter
                }
                throw new MavuKeyException(MavuKeyException.Source.RUNTIME, code,
                        RuntimeErrors.text(code), null, "ZybEnumPorts2");
            }
            List<String> names = new ArrayList<>();
            for (String name : text.toString().split(",")) {
                if (!name.isEmpty()) {
                    names.add(name);
                }
            }
            return List.copyOf(names);
        } finally {
            leave();
        }
    }

    /**
     * Every port with the boxes listed on it.
     *
     * @return the ports, in the runtime's order
     */
    public List<Port> ports() {
        List<Port> ports = new ArrayList<>();
        for (String name : portNames()) {
            ports.add(port(name));
        }
        return List.copyOf(ports);
    }

    /**
     * The boxes on one port. A port without boxes is an empty list, not a failure.
     *
     * @param name the port's name
     * @return the port
     */
    public Port port(String name) {
        Objects.requireNonNull(name, "name");
        enter();
        try {
            ZyJavaApi.ZYBBOXLIST list = new ZyJavaApi.ZYBBOXLIST();
            int bytes = ZyJavaApi.ZybListPort2(subsystem, 0, name, list);
            if (bytes == 0) {
                int code = ZyJavaApi.ZybGetLastError();
                if (code != 0) {
                    throw new MavuKeyException(MavuKeyException.Source.RUNTIME, code,
                            RuntimeErrors.text(code), null, "ZybListPort2");
                }
                return new Port(name, List.of(), 0);
            }
            int listed = Math.min(Short.toUnsignedInt(list.cBox), list.azybsr.length);
            List<BoxId> boxes = new ArrayList<>(listed);
            for (int i = 0; i < listed; ++i) {
                ZyJavaApi.ZYBSERIAL serial = list.azybsr[i];
                boxes.add(new BoxId(name, serial.ulSerial & 0xFFFFFFFFL,
                        Short.toUnsignedInt(serial.usMask)));
            }
            return new Port(name, boxes, Math.max(listed, (bytes - 8) / 8));
        } finally {
            leave();
        }
    }

    /**
     * Every box on every port, read now.
     *
     * @return the boxes
     */
    public List<Box> boxes() {
        List<Box> boxes = new ArrayList<>();
        for (Port port : ports()) {
            for (BoxId id : port.boxes()) {
                boxes.add(box(id));
            }
        }
        return List.copyOf(boxes);
    }

    /**
     * One box's configuration and entries, read now.
     *
     * @param id the box
     * @return the box
     */
    public Box box(BoxId id) {
        ZyJavaApi.ZYBSERIAL serial = serial(id);
        enter();
        try {
            ZyJavaApi.ZYBBOXCONFIG config = new ZyJavaApi.ZYBBOXCONFIG();
            if (ZyJavaApi.ZybListBox2(subsystem, 0, 0, id.port(), serial, config) == 0) {
                throw runtimeFailure("ZybListBox2", id);
            }
            ZyJavaApi.ZYBBOXDATA data = new ZyJavaApi.ZYBBOXDATA();
            if (ZyJavaApi.ZybListBox2(subsystem, 0, 0, id.port(), serial, data) == 0) {
                throw runtimeFailure("ZybListBox2", id);
            }
            int count = Math.min(Short.toUnsignedInt(data.cEntry), data.azybbxe.length);
            List<Entry> entries = new ArrayList<>(count);
            for (int i = 0; i < count; ++i) {
                ZyJavaApi.ZYBBOXENTRY e = data.azybbxe[i];
                entries.add(new Entry((int) (e.flCtrl & 0xF) + 1, e.flCtrl & 0xFFFFFFFFL,
                        e.ulFirmCode & 0xFFFFFFFFL, e.ulUserCode & 0xFFFFFFFFL,
                        e.ulData1 & 0xFFFFFFFFL, e.ulData2 & 0xFFFFFFFFL));
            }
            return new Box(id, Short.toUnsignedInt(config.usVersion),
                    config.ulProgramCount & 0xFFFFFFFFL, config.ulConfig & 0xFFFFFFFFL,
                    Short.toUnsignedInt(config.usExtMemSize),
                    Short.toUnsignedInt(config.usAsicBuild), entries);
        } finally {
            leave();
        }
    }

    /**
     * Reads one page of a box's user memory.
     *
     * @param id the box
     * @param page the page number
     * @return the page
     */
    public MemoryPage readUserPage(BoxId id, int page) {
        return readPage(id, page, false, new byte[8]);
    }

    /**
     * Reads one page of a box's protected memory, which needs its access value.
     *
     * @param id the box
     * @param page the page number
     * @param accessValue the page's 8-byte access value
     * @return the page
     */
    public MemoryPage readProtectedPage(BoxId id, int page, byte[] accessValue) {
        if (accessValue.length != 8) {
            throw new IllegalArgumentException("an access value has 8 bytes, not "
                    + accessValue.length);
        }
        return readPage(id, page, true, accessValue);
    }

    private MemoryPage readPage(BoxId id, int page, boolean protectedPage, byte[] accessValue) {
        if (page < 0 || page > 0xFFFF) {
            throw new IllegalArgumentException("page " + page + " is not 0 to 65535");
        }
        ZyJavaApi.ZYBSERIAL serial = serial(id);
        ZyJavaApi.ZYBEXTMEM record = new ZyJavaApi.ZYBEXTMEM();
        record.fsCtrl = (short) (protectedPage ? 1 : 0);
        record.iPage = (short) page;
        record.abSignature = accessValue.clone();
        enter();
        try {
            if (ZyJavaApi.ZybListBox2(subsystem, 0, id.port(), serial, record) == 0) {
                throw runtimeFailure("ZybListBox2", id);
            }
            return new MemoryPage(id, page, protectedPage, record.abData);
        } finally {
            leave();
        }
    }

    /**
     * Opens the first entry of any box with these codes, for encryption; close it when done
     * (closing this runtime closes it too).
     *
     * @param firmCode the firm code
     * @param userCode the user code
     * @param applicationName the name the runtime records for the access
     * @return the open entry
     */
    public EntryAccess access(long firmCode, long userCode, String applicationName) {
        ZyJavaApi.ZYBACCESS record = new ZyJavaApi.ZYBACCESS();
        record.lFirmCode = firmCode;
        record.lUserCode = userCode;
        record.pszAppName = new StringBuffer(applicationName);
        enter();
        try {
            long handle = ZyJavaApi.ZybAccess2(subsystem, record);
            if (handle <= 0) {
                throw runtimeFailure("ZybAccess2", null);
            }
            EntryAccess entry = new EntryAccess(this, handle, firmCode, userCode);
            entries.add(entry);
            return entry;
        } finally {
            leave();
        }
    }

    /**
     * Writes the context file of {@code boxes} (every box must be found and read, else nothing
     * is written).
     *
     * @param file the context file
     * @param boxes the boxes, in the order their records are written
     * @param append true to append to an existing context file
     * @return the total size of the boxes' records
     */

    public int createContext(Path file, List<BoxId> boxes, boolean append) {
        return RemoteProgramming.createContext(this, file, boxes, append);
    }

    /**
     * Programs each box from its section of an update file and verifies it. Each box is
     * applied in a call of its own, so that the result says for each box whether it was
     * updated or skipped and why. The engine prints its change lines on standard output as
     * always; the result's lines describe the box's state before and after in the same words.
     *
     * @param file the update file
     * @param boxes the boxes to program
     * @return what happened to each box
     * @throws MavuKeyException for a failure other than a skipped box (a file that cannot be
     *     read or is corrupt, a box that refuses programming); the boxes before it stay updated
     */

    public UpdateResult executeUpdate(Path file, List<BoxId> boxes) {
        return RemoteProgramming.executeUpdate(this, file, boxes);
    }


    /**
     * The remote context of {@code boxCount} boxes from {@code first} on its port, made by the
     * runtime's extension, as bytes (the text of a context file).
     *
     * @param first the first box
     * @param boxCount how many boxes, from the first on
     * @return the context
     */
    public byte[] extensionContext(BoxId first, int boxCount) {
        return Extension.context(this, first, boxCount);
    }

    /**
     * Applies an update (the bytes of an update file) through the runtime's extension to
     * {@code boxCount} boxes from {@code first} on its port.
     *
     * @param first the first box
     * @param boxCount how many boxes, from the first on
     * @param update the update's bytes (not changed)
     * @return how many boxes the extension reports as updated
     */
    public int extensionUpdate(BoxId first, int boxCount, byte[] update) {
        return Extension.update(this, first, boxCount, update);
    }

    /**
     * Releases every handle this object opened (entries first, then the subsystem) and makes
     * it unusable. Waits for calls in progress; later calls do nothing.
     *
     * @throws MavuKeyException when the runtime refused a release (every handle is still
     *     tried; the first refusal is thrown)
     */
    @Override
    public void close() {
        lifecycle.writeLock().lock();
        try {
            if (closed) {
                return;
            }
            closed = true;
            MavuKeyException first = null;
            for (EntryAccess entry : entries) {
                try {
                    entry.release();
                } catch (MavuKeyException e) {
                    first = first == null ? e : first;
                }
            }
            entries.clear();
            if (ZyJavaApi.ZybClose2(subsystem) == 0 && first == null) {
                first = runtimeFailure("ZybClose2", null);
            }
            if (first != null) {
                throw first;
            }
        } finally {
            lifecycle.writeLock().unlock();
        }
    }

    /** Starts a call: the runtime stays open until {@link #leave()}. */
    void enter() {
        lifecycle.readLock().lock();
        if (closed) {
            lifecycle.readLock().unlock();
            throw new IllegalStateException("the runtime is closed");
        }
    }

    void leave() {
        lifecycle.readLock().unlock();
    }

    /** Takes an entry off the open set; false when it was not there (released already). */
    boolean forget(EntryAccess entry) {
        return entries.remove(entry);
    }

    /** The runtime's failure of the call just made on this thread. */
    static MavuKeyException runtimeFailure(String operation, BoxId box) {
        int code = ZyJavaApi.ZybGetLastError();
        return new MavuKeyException(MavuKeyException.Source.RUNTIME, code,
                RuntimeErrors.text(code), box, operation);
    }

    static ZyJavaApi.ZYBSERIAL serial(BoxId id) {
        return new ZyJavaApi.ZYBSERIAL(id.serial(), (short) id.mask());
    }
}
