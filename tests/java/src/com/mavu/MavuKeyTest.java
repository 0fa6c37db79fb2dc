package com.mavu;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.File;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/**
 * What MavuKey reports and which runtime the library binds for the system properties
 * com.mavu.runtime and com.mavu.simfile beside MAVUKEY_RUNTIME and MAVUKEY_SIM_FILE; each case
 * in a JVM of its own (the runtime is chosen once per process), run with -Xcheck:jni.
 */
class MavuKeyTest {
    static final String NOTICE = "mavukey runtime: no box runtime chosen";

    @TempDir Path tmp;

    /** Standard output and standard error of a child JVM that exited with `status`. */
    static final class Run {
        final String out;
        final String err;

        Run(String out, String err) {
            this.out = out;
            this.err = err;
        }

        @Override
        public String toString() {
            return "standard output:\n" + out + "standard error:\n" + err;
        }
    }

    private static String property(String name) {
        String value = System.getProperty(name);
        assertTrue(value != null && !value.isEmpty(), "the test command sets " + name);
        return value;
    }

    private Run run(int status, Map<String, String> environment, List<String> options,
            String mainClass) throws Exception {
        List<String> command = new ArrayList<>();
        command.add(Path.of(System.getProperty("java.home"), "bin", "java").toString());
        command.add("-Xcheck:jni");
        command.add("-Djava.library.path=" + Files.createDirectories(tmp.resolve("none")));
        command.add("-Dcom.mavu.tmpdir=" + Files.createDirectories(tmp.resolve("extract")));
        command.addAll(options);
        if (mainClass == null) {
            command.add("-jar");
            command.add(property("mavukey.jar"));
        } else {
            command.add("-cp");
            command.add(property("mavukey.jar") + File.pathSeparator + property("mavukey.tests.jar"));
            command.add(mainClass);
        }
        ProcessBuilder builder = new ProcessBuilder(command);
        builder.environment().remove("LD_LIBRARY_PATH");
        builder.environment().remove("MAVUKEY_RUNTIME");
        builder.environment().remove("MAVUKEY_SIM_FILE");
        builder.environment().putAll(environment);
        Path err = Files.createTempFile(tmp, "stderr", ".txt");
        builder.redirectError(err.toFile());
        Process p = builder.start();
        String out = new String(p.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
        int exit = p.waitFor();
        Run result = new Run(out, Files.readString(err));
        assertEquals(status, exit, result.toString());
        assertFalse(result.err.contains("WARNING in native method"), result.toString());
        assertFalse(result.err.contains("FATAL ERROR"), result.toString());
        return result;
    }

    private Run probe(Map<String, String> environment, String... options) throws Exception {
        return run(0, environment, List.of(options), "com.mavu.MavuKeyProbe");
    }

    private static int count(String text, String part) {
        int n = 0;
        for (int i = text.indexOf(part); i >= 0; i = text.indexOf(part, i + 1)) {
            ++n;
        }
        return n;
    }

    private String stateFile(String name, int serial) throws Exception {
        Path file = tmp.resolve(name);
        Files.writeString(file, "{\"ports\":[{\"name\":\"USB\",\"number\":1,\"boxes\":[{\"serial\":"
                + serial + ",\"mask\":4}]}]}");
        return file.toString();
    }

    @Test
    void nothingChosenServesTheDefaultBoxesAndSaysSoOnce() throws Exception {
        Run r = probe(Map.of());
        assertTrue(r.out.startsWith("available: yes\nlibrary: "), r.toString());
        assertTrue(r.out.contains("\nloaded from: packed in the jar "
                + "(/native/" + LibraryLoader.platformFolder() + "/libmavuKJni64.so), extracted to "),
                r.toString());
        assertTrue(r.out.contains("\nversion: Version 6.50b of January 30, 2019\n"), r.toString());
        assertTrue(r.out.contains("\nruntime: box simulator on the built-in default boxes: no "
                + "runtime was chosen (com.mavu.runtime or MAVUKEY_RUNTIME)\n"), r.toString());
        assertTrue(r.out.contains("simulator: true\nstate file: null\nruntime library: null\n"),
                r.toString());
        assertEquals(2, count(r.out, "USB: 24 bytes, 2 boxes, last error 0"), r.toString());
        assertEquals(1, count(r.err, NOTICE), "one notice line per process: " + r);
        assertFalse(r.out.contains(NOTICE), "the notice goes to standard error only: " + r);
    }

    @Test
    void simulatorChosenByPropertyOrEnvironmentIsSilent() throws Exception {
        String[][] cases = {
            {"-Dcom.mavu.runtime=simulator", null},
            {null, "simulator"},
            {"-Dcom.mavu.runtime=simulator", "/nonexistent/libzywin64.so"},
        };
        for (String[] c : cases) {
            Map<String, String> environment =
                    c[1] == null ? Map.of() : Map.of("MAVUKEY_RUNTIME", c[1]);
            Run r = c[0] == null ? probe(environment) : probe(environment, c[0]);
            String what = String.join(", ", c[0] + "", c[1] + "") + ": " + r;
            assertTrue(r.out.contains("\nruntime: box simulator on the built-in default boxes\n"),
                    what);
            assertEquals(2, count(r.out, "USB: 24 bytes, 2 boxes"), what);
            assertFalse(r.err.contains(NOTICE), what);
        }
    }

    @Test
    void stateFilePropertyWinsOverTheEnvironment() throws Exception {
        String property = stateFile("property.json", 111);
        String environment = stateFile("environment.json", 222);
        Run r = probe(Map.of("MAVUKEY_SIM_FILE", environment), "-Dcom.mavu.simfile=" + property);
        assertTrue(r.out.contains("\nruntime: box simulator on state file " + property
                + " (from the property com.mavu.simfile)\n"), r.toString());
        assertTrue(r.out.contains("state file: " + property + "\n"), r.toString());
        assertEquals(2, count(r.out, "USB: 16 bytes, 1 boxes, last error 0"), r.toString());
        assertFalse(r.err.contains(NOTICE), "a state file chooses the simulator: " + r);

        // A state file that is not there is named with what makes one.
        String absent = tmp.resolve("absent.json").toString();
        r = probe(Map.of(), "-Dcom.mavu.simfile=" + absent);
        assertTrue(r.out.contains("\nruntime: box simulator on state file " + absent
                + " (from the property com.mavu.simfile); no such file: mavukey sim init "
                + absent + " makes one\n"), r.toString());
        assertTrue(r.out.contains("USB: 0 bytes, 0 boxes, last error 16"), r.toString());
        assertTrue(r.err.contains("mavukey simulator: "), r.toString());
        assertFalse(Files.exists(Path.of(absent)), "nothing creates the missing state file");

        r = probe(Map.of("MAVUKEY_SIM_FILE", environment), "-Dcom.mavu.simfile=");
        assertTrue(r.out.contains("\nruntime: box simulator on state file " + environment
                + " (from the environment variable MAVUKEY_SIM_FILE)\n"),
                "an empty property counts as not set: " + r);
    }

    @Test
    void runtimeLibraryPropertyWinsAndAMissingOneIsNamed() throws Exception {
        String missing = tmp.resolve("no/libzywin64.so").toString();
        Run r = probe(Map.of("MAVUKEY_RUNTIME", "simulator"), "-Dcom.mavu.runtime=" + missing);
        assertTrue(r.out.startsWith("available: no\ncause: the box runtime cannot serve: cannot "
                + "load the box runtime library " + missing + ": "), r.toString());
        assertTrue(r.out.contains("\nruntime: box runtime library " + missing
                + " (from the property com.mavu.runtime); it cannot serve (see the cause)\n"),
                r.toString());
        assertEquals(1, count(r.out, missing + ": "), "the file named once in the cause: " + r);
        assertTrue(r.out.contains("runtime library: " + missing + "\n"), r.toString());
        assertTrue(r.out.contains("simulator: false\nstate file: null\n"), r.toString());
        // The library cannot be loaded: every operation fails with last error 9, and one line on
        // standard error names the file.
        assertEquals(2, count(r.out, "USB: 0 bytes, 0 boxes, last error 9"), r.toString());
        assertEquals(1, count(r.err, "mavukey runtime: cannot load the box runtime library "
                + missing + ": "), r.toString());
    }

    @Test
    void aRuntimeThatCannotServeMakesTheLibraryUnavailable() throws Exception {
        // {property, environment, what the cause says}
        String[][] cases = {
            {"-Dcom.mavu.runtime=Simulator", null, "the built-in box simulator is named "
                + "\"simulator\", in lower case"},
            {null, "SIMULATOR", "(named by MAVUKEY_RUNTIME)"},
            {"-Dcom.mavu.runtime=/nonexistent.so", null, "/nonexistent.so: "},
            {"-Dcom.mavu.runtime=" + property("mavukey.wrong.library"), null, null},
        };
        for (String[] c : cases) {
            Map<String, String> environment =
                    c[1] == null ? Map.of() : Map.of("MAVUKEY_RUNTIME", c[1]);
            List<String> options = c[0] == null ? List.of() : List.of(c[0]);
            String what = c[0] + ", " + c[1];
            if (c[2] == null) {
                // A library that loads serves (its missing operations fail one by one).
                Run r = run(0, environment, options, null);
                assertTrue(r.out.startsWith("available: yes\n"), what + ": " + r);
                continue;
            }
            Run r = run(1, environment, options, null);
            assertTrue(r.out.startsWith("available: no\ncause: the box runtime cannot serve: "
                    + "cannot load the box runtime library "), what + ": " + r);
            String cause = r.out.substring(0, r.out.indexOf('\n', 20));
            assertTrue(cause.contains(c[2]), what + ": " + r);
            assertTrue(r.out.contains("\nlibrary: "), "the library itself loaded: " + r);
        }
    }

    @Test
    void javaDashJarPrintsTheReport() throws Exception {
        Run r = run(0, Map.of(), List.of("-Dcom.mavu.runtime=simulator"), null);
        assertTrue(r.out.startsWith("available: yes\nlibrary: "), r.toString());
        assertTrue(r.out.endsWith("\nruntime: box simulator on the built-in default boxes\n"
                + "jar built for: Version 6.50b of January 30, 2019 (build " + BuildInfo.BUILD_ID
                + ")\n"), r.toString());
        String missing = tmp.resolve("gone/libmavuKJni64.so").toString();
        r = run(1, Map.of(), List.of("-Dcom.mavu.library=" + missing), null);
        assertTrue(r.out.startsWith("available: no\ncause: "), r.toString());
        assertTrue(r.out.contains(missing), r.toString());
    }

    /** The properties name their files whole, a character beyond U+FFFF too. */
    @Test
    void propertiesNameTheirFilesWhole() throws Exception {
        String state = stateFile("boxes-\ud83d\ude00 \u00e9.json", 444);
        Run r = probe(Map.of(), "-Dcom.mavu.simfile=" + state);
        assertTrue(r.out.contains("state file: " + state + "\n"), r.toString());
        assertEquals(2, count(r.out, "USB: 16 bytes, 1 boxes, last error 0"), r.toString());

        String runtime = tmp.resolve("no/lib\ud83d\ude00.so").toString();
        r = probe(Map.of(), "-Dcom.mavu.runtime=" + runtime);
        assertTrue(r.out.contains("runtime library: " + runtime + "\n"), r.toString());
        assertEquals(1, count(r.err, "mavukey runtime: cannot load the box runtime library "
                + runtime + ": "), r.toString());
    }
}
