package com.mavu.key;

import com.mavu.ZyJavaApi;
import com.mavu.ZyJavaRmtPgm;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Objects;

/**
 * Remote programming by the library's engine for a {@link KeyRuntime}. The engine keeps one
 * last error for the whole process, so every call here, with the reads of its error, takes one
 * lock of the JVM in turn.
 */
final class RemoteProgramming {
    private static final Object ENGINE_LOCK = new Object();

    private RemoteProgramming() {}

    static int createContext(KeyRuntime runtime, Path file, List<BoxId> boxes, boolean append) {
        Objects.requireNonNull(file, "file");
        ZyJavaApi.ZYBSERIAL[] serials = serials(boxes);
        String[] ports = ports(boxes);
        runtime.enter();
        try {
            synchronized (ENGINE_LOCK) {
                ZyJavaRmtPgm engine = new ZyJavaRmtPgm();
                int size = engine.CreateRemoteContext(file.toString(), serials, ports, append);
                if (size == 0) {
                    throw engineFailure(engine, "CreateRemoteContext",
                            boxes.size() == 1 ? boxes.get(0) : null);
                }
                return size;
            }
        } finally {
            runtime.leave();
        }
    }

    static UpdateResult executeUpdate(KeyRuntime runtime, Path file, List<BoxId> boxes) {
        Objects.requireNonNull(file, "file");
        List<UpdateResult.BoxOutcome> outcomes = new ArrayList<>(boxes.size());
        for (BoxId id : boxes) {
            Box before = readOrNull(runtime, id);
            int updated;
            int code;
            String text;
            runtime.enter();
            try {
                synchronized (ENGINE_LOCK) {
                    ZyJavaRmtPgm engine = new ZyJavaRmtPgm();
                    updated = engine.ExecuteRemoteUpdate(file.toString(),
                            new ZyJavaApi.ZYBSERIAL[] {KeyRuntime.serial(id)},
                            new String[] {id.port()});
                    code = engine.GetLastError();
                    text = engineText(engine);
                }
            } finally {
                runtime.leave();
            }
            if (updated > 0) {
                Box after = runtime.box(id);
                outcomes.add(new UpdateResult.BoxOutcome(id, UpdateResult.Status.UPDATED, 0,
                        "", ChangeLines.describe(before, after)));
            } else if (code == 18 || code == 2205) {
                outcomes.add(new UpdateResult.BoxOutcome(id, UpdateResult.Status.SKIPPED, code,
                        text, List.of()));
            } else {
                throw new MavuKeyException(MavuKeyException.Source.ENGINE, code, text, id,
                        "ExecuteRemoteUpdate");
            }
        }
        return new UpdateResult(outcomes);
    }


    private static Box readOrNull(KeyRuntime runtime, BoxId id) {
        try {
            return runtime.box(id);
        } catch (MavuKeyException e) {
            return null;
        }
    }

    private static MavuKeyException engineFailure(ZyJavaRmtPgm engine, String operation,
            BoxId box) {
        return new MavuKeyException(MavuKeyException.Source.ENGINE, engine.GetLastError(),
                engineText(engine), box, operation);
    }

    private static String engineText(ZyJavaRmtPgm engine) {
        StringBuffer text = new StringBuffer();
        engine.GetLastErrorText(text);
        return text.toString();
    }

    private static ZyJavaApi.ZYBSERIAL[] serials(List<BoxId> boxes) {
        ZyJavaApi.ZYBSERIAL[] serials = new ZyJavaApi.ZYBSERIAL[boxes.size()];
        for (int i = 0; i < serials.length; ++i) {
            serials[i] = KeyRuntime.serial(boxes.get(i));
        }
        return serials;
    }

    private static String[] ports(List<BoxId> boxes) {
        String[] ports = new String[boxes.size()];
        for (int i = 0; i < ports.length; ++i) {
            ports[i] = boxes.get(i).port();
        }
        return ports;
    }
}
