package com.mavu;

/**
 * Whether the native library can be used, where it came from, and which box runtime serves its
 * natives. Nothing here is a native: every method answers also when the library cannot be
 * loaded, and none throws.
 *
 * <p>The first call loads the library as the first use of {@link ZyJavaApi} would (see the
 * loader's order: {@code com.mavu.library}, the jar's own copy, {@code java.library.path}).
 * Which runtime serves is decided the way the library decides it when it is loaded: the system
 * property {@code com.mavu.runtime}, else the environment variable {@code MAVUKEY_RUNTIME}
 * ({@code simulator} or a runtime library's path); the simulator's state file likewise from
 * {@code com.mavu.simfile}, else {@code MAVUKEY_SIM_FILE}. A property set to the empty text
 * counts as not set. Properties set after the library was loaded change nothing.
 *
 * <p>{@code java -jar mavukey.jar} prints the same report ({@link #main}).
 */
public final class MavuKey {
    private MavuKey() {}

    /**
     * {@return true when the library is loaded and its version is the one this jar was built for}
     */
    public static boolean isAvailable() {
        return LibraryLoader.tryLoad() == null;
    }

    /**
     * {@return why the library cannot be used (every place tried, with its cause); null when it
     * can}
     */
    public static String unavailabilityCause() {
        return LibraryLoader.tryLoad();
    }

    /**
     * {@return the file the library was loaded from (for the jar's copy, the extracted file); or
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
     * {@return true when the built-in box simulator serves the natives (also when nothing chose)}
     */
    public static boolean isSimulator() {
        return runtimeLibrary() == null;
    }

    /**
     * {@return the box runtime library that serves the natives, or null when the simulator does}
     */
    public static String runtimeLibrary() {
        String runtime = chosen(settings().runtimeProperty, settings().runtimeEnvironment);
        return runtime == null || runtime.equals("simulator") ? null : runtime;
    }

    /**
     * {@return the simulator's state file, or null (a runtime library serves, or the default
     * boxes)}
     */
    public static String simulatorStateFile() {
        if (!isSimulator()) {
            return null;
        }
        return chosen(settings().simFileProperty, settings().simFileEnvironment);
    }

    /**
     * {@return true when nothing chose the runtime or a state file, so the simulator serves by
     * default}
     */
    public static boolean isDefaultRuntime() {
        LibraryLoader.RuntimeSettings s = settings();
        return chosen(s.runtimeProperty, s.runtimeEnvironment) == null
                && chosen(s.simFileProperty, s.simFileEnvironment) == null;
    }

    /** {@return which runtime serves, in words, with the setting that chose it} */
    public static String runtime() {
        LibraryLoader.RuntimeSettings s = settings();
        String library = runtimeLibrary();
        if (library != null) {
            return "box runtime library " + library + " (from "
                    + source(s.runtimeProperty, "com.mavu.runtime", "MAVUKEY_RUNTIME") + ")"
                    + missing(library, "");
        }
        String file = simulatorStateFile();
        String state = file != null
                ? "state file " + file + " (from "
                        + source(s.simFileProperty, "com.mavu.simfile", "MAVUKEY_SIM_FILE") + ")"
                        + missing(file, ": mavukey sim init " + file + " makes one")
                : "the built-in default boxes";
        if (isDefaultRuntime()) {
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
        } else {
            text.append("library: ").append(libraryPath()).append('\n');
            text.append("loaded from: ").append(librarySource()).append('\n');
            text.append("version: ").append(libraryVersion()).append('\n');
        }
        text.append("runtime: ").append(runtime()).append('\n');
        text.append("jar built for: ").append(BuildInfo.VERSION_TEXT).append('\n');
        return text.toString();
    }

    /**
     * Prints {@link #report()}; exits with 0 when the library is available, else 1.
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

    /** The settings the library saw when it was loaded; the current ones before that. */
    private static LibraryLoader.RuntimeSettings settings() {
        LibraryLoader.tryLoad();
        LibraryLoader.RuntimeSettings s = LibraryLoader.settings();
        return s != null ? s : LibraryLoader.RuntimeSettings.now();
    }

    /** "; no such file" and the hint when path is not a file (a bare name is searched for). */
    private static String missing(String path, String hint) {
        try {
            java.nio.file.Path file = java.nio.file.Paths.get(path);
            if ((file.isAbsolute() || path.contains(java.io.File.separator))
                    && !java.nio.file.Files.isRegularFile(file)) {
                return "; no such file" + hint;
            }
        } catch (java.nio.file.InvalidPathException | SecurityException e) {
            return "; not a usable path";
        }
        return "";
    }

    private static String chosen(String property, String environment) {
        if (property != null && !property.isEmpty()) {
            return property;
        }
        if (environment != null && !environment.isEmpty()) {
            return environment;
        }
        return null;
    }

    private static String source(String property, String propertyName, String environmentName) {
        return property != null && !property.isEmpty() ? "the property " + propertyName
                : "the environment variable " + environmentName;
    }
}
