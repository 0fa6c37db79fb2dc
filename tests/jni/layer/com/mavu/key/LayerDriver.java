package com.mavu.key;

import java.nio.file.Path;
import java.util.List;

/**
 * Drives the layer for the harness test, which scripts the fake runtime around each call:
 * runs one operation and describes its outcome as one line.
 */
public final class LayerDriver {
    private static final BoxId BOX = new BoxId("USB", 1234567, 4);

    private LayerDriver() {}

    /** "ok", or the exception's source, code, operation, box and text. */
    public static String run(String operation, String folder) {
        try (KeyRuntime runtime = KeyRuntime.open()) {
            switch (operation) {
                case "open":
                    break;
                case "portNames":
                    runtime.portNames();
                    break;
                case "port":
                    runtime.port("USB");
                    break;
                case "box":
                    runtime.box(BOX);
                    break;
                case "userPage":
                    runtime.readUserPage(BOX, 1);
                    break;
                case "access":
                    runtime.access(10, 1, "driver");
                    break;
                case "encrypt":
                    try (EntryAccess entry = runtime.access(10, 1, "driver")) {
                        entry.encrypt(new byte[16], 7);
                    }
                    break;
                case "release":
                    runtime.access(10, 1, "driver").close();
                    break;
                case "extensionContext":
                    runtime.extensionContext(BOX, 1);
                    break;
                case "extensionUpdate":
                    runtime.extensionUpdate(BOX, 1, new byte[] {1, 2, 3});
                    break;
                case "createContext":
                    runtime.createContext(Path.of(folder, "driver.rtc"), List.of(BOX), false);
                    break;
                case "executeUpdate":
                    runtime.executeUpdate(Path.of(folder, "none.rtu"), List.of(BOX));
                    break;
                default:
                    throw new IllegalArgumentException(operation);
            }
            return "ok";
        } catch (MavuKeyException e) {
            return e.source() + " " + e.code() + " " + e.operation() + " " + e.box() + ": "
                    + e.libraryText();
        }
    }

    /** Opens three entries, closes the second, then the runtime. */
    public static void openThreeEntriesAndClose() {
        KeyRuntime runtime = KeyRuntime.open();
        runtime.access(10, 1, "a");
        runtime.access(10, 2, "b").close();
        runtime.access(10, 3, "c");
        runtime.close();
    }
}
