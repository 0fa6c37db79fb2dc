package com.mavu;

/**
 * Whether the native library can be used, where it came from, and which box runtime serves its
 * natives. Nothing here is a native: every method answers also when the library cannot be
 * loaded, and none throws.
 *
 * <p>The first call loads the library as the first use of {@link ZyJavaApi} would (see the
 * loader's order: {@code com.mavu.library}, the jar's own copy, {@code java.library.path}).
 * Which runtime serves is what the library decided when it was loaded, from the system property
 * {@code com.mavu.runtime}, else the environment variable {@code MAVUKEY_RUNTIME}
 * ({@code simulator} or a runtime library's path), and the simulator's state file likewise from
 * {@code com.mavu.simfile}, else {@code MAVUKEY_SIM_FILE} (a property set to the empty text
 * counts as not set; properties set after the library was loaded change nothing). This class
 * reads that decision and does not make its own: when the library cannot be loaded, no runtime
 * serves.
 *
 * <p>{@code java -jar mavukey.jar} prints the same report ({@link #main}) and exits with 1 when
 * the library or its runtime cannot serve.
 */
public final class MavuKey {
    private MavuKey() {}

    /**
     * {@return true when the library is loaded, is the build this jar was made for, and the box
     * runtime it decided on can serve (a runtime library that cannot be loaded, such as a
     * misspelt {@code Simulator}, cannot)}
     */
    public static boolean isAvailable() {
        return unavailabilityCause() == null;
    }

    /**
     * {@return why the library or its runtime cannot be used (every place tried, or the
     * runtime's cause, with what the system said); null when they can}
     */
    public static String unavailabilityCause() {
        String cause = LibraryLoader.tryLoad();
        if (cause != null) {
            return cause;
        }
        LibraryLoader.Report report = LibraryLoader.report();
        return report.problem == null ? null : "the box runtime cannot serve: " + report.problem;
    }

    /**
     * {@return the file the library was loaded from (for the jar's copy, the cached file); or
     * null}
     */
    public static String libraryPath() {
        LibraryLoader.tryLoad();
        LibraryLoader.Origin origin = LibraryLoader.origin();
        return origin == null ? null : origin.file;
    }

    /**
     * {@return where the library came from, in words (which place of the loader's order); or null}
     */
    public static String librarySource() {
        LibraryLoader.tryLoad();
        return LibraryLoader.loadedFrom();
    }

    /** {@return the library's version text, e.g. "Version 6.50b of January 30, 2019"; or null} */
    public static String libraryVersion() {
        LibraryLoader.tryLoad();
        return LibraryLoader.version();
    }

    /**
     * {@return true when the built-in box simulator serves the natives (also when nothing chose);
     * false when a runtime library does or the library cannot be loaded}
     */
    public static boolean isSimulator() {
        LibraryLoader.Report report = decision();
        return report != null && report.runtimeLibrary == null;
    }

    /**
     * {@return the box runtime library that serves the natives, or null when the simulator does
     * (or the library cannot be loaded)}
     */
    public static String runtimeLibrary() {
        LibraryLoader.Report report = decision();
        return report == null ? null : report.runtimeLibrary;
    }

    /**
     * {@return the simulator's state file, or null (a runtime library serves, or the default
     * boxes)}
     */
    public static String simulatorStateFile() {
        LibraryLoader.Report report = decision();
        return report == null ? null : report.simFile;
    }

    /**
     * {@return true when nothing chose the runtime or a state file, so the simulator serves by
     * default}
     */
    public static boolean isDefaultRuntime() {
        LibraryLoader.Report report = decision();
        return report != null && !report.chosen;
    }

    /** {@return which runtime serves, in words, with the setting that chose it} */
    public static String runtime() {
        LibraryLoader.Report report = decision();
        if (report == null) {
            return "none: the library is not loaded";
        }
        if (report.runtimeLibrary != null) {
            return "box runtime library " + report.runtimeLibrary + " (from "
                    + source(report.runtimeSource) + ")"
                    + (report.problem == null ? "" : "; it cannot serve (see the cause)");
        }
        String file = report.simFile;
        String state = file != null
                ? "state file " + file + " (from " + source(report.simFileSource) + ")"
                        + missing(file, ": mavukey sim init " + file + " makes one")
                : "the built-in default boxes";
        if (!report.chosen) {
            return "box simulator on " + state + ": no runtime was chosen (com.mavu.runtime or "
                    + "MAVUKEY_RUNTIME)";
        }
        return "box simulator on " + state;
    }

    /**
     * {@return the report that {@code java -jar mavukey.jar} prints: one "name: value" line each}
     */
    public static String report() {
        StringBuilder text = new StringBuilder();
        String cause = unavailabilityCause();
        text.append("available: ").append(cause == null ? "yes" : "no").append('\n');
        if (cause != null) {
            text.append("cause: ").append(cause).append('\n');
        }
        if (libraryPath() != null) {
            text.append("library: ").append(libraryPath()).append('\n');
            text.append("loaded from: ").append(librarySource()).append('\n');
            text.append("version: ").append(libraryVersion()).append('\n');
        }
        text.append("runtime: ").append(runtime()).append('\n');
        text.append("jar built for: ").append(BuildInfo.VERSION_TEXT).append(" (build ")
                .append(BuildInfo.BUILD_ID).append(")\n");
        return text.toString();
    }

    /**
     * Prints {@link #report()}; exits with 0 when the library and its runtime serve, else 1.
     *
     * @param args not read
     */
    public static void main(String[] args) {
        String report = report();
        System.out.print(report);
        System.out.flush();
        if (!isAvailable()) {
            System.exit(1);
        }
    }

    /** What the library said when it was loaded; null when it cannot be loaded. */
    private static LibraryLoader.Report decision() {
        if (LibraryLoader.tryLoad() != null) {
            return null;
        }
        return LibraryLoader.report();
    }

    /** "; no such file" and the hint when path is not a file. */
    private static String missing(String path, String hint) {
        try {
            if (!java.nio.file.Files.isRegularFile(java.nio.file.Paths.get(path))) {
                return "; no such file" + hint;
            }
        } catch (java.nio.file.InvalidPathException | SecurityException e) {
            return "; not a usable path";
        }
        return "";
    }

    private static String source(String setting) {
        if (setting == null) {
            return "no setting";
        }
        return setting.startsWith("com.mavu.") ? "the property " + setting
                : "the environment variable " + setting;
    }
}
