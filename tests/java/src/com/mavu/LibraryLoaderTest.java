package com.mavu;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.File;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/** Where the loader finds the library, each case in a JVM of its own. */
class LibraryLoaderTest {
    static final String VERSION = "Version 6.50b of January 30, 2019";

    @TempDir Path tmp;

    private static String property(String name) {
        String value = System.getProperty(name);
        assertTrue(value != null && !value.isEmpty(), "the test command sets " + name);
        return value;
    }

    /** Starts a child JVM with the given options running LoaderProbe. */
    private Process start(List<String> options, String... args) throws Exception {
        List<String> command = new ArrayList<>();
        command.add(Path.of(System.getProperty("java.home"), "bin", "java").toString());
        command.addAll(options);
        command.add("-cp");
        command.add(property("mavukey.jar") + File.pathSeparator + property("mavukey.tests.jar"));
        command.add("com.mavu.LoaderProbe");
        command.addAll(List.of(args));
        ProcessBuilder builder = new ProcessBuilder(command).redirectErrorStream(true);
        builder.environment().remove("LD_LIBRARY_PATH");
        return builder.start();
    }

    private static String output(Process p) throws Exception {
        String text = new String(p.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
        assertEquals(0, p.waitFor(), text);
        return text.trim();
    }

    private String run(String... options) throws Exception {
        return output(start(List.of(options)));
    }

    private String emptyFolder(String name) throws Exception {
        return Files.createDirectories(tmp.resolve(name)).toString();
    }

    @Test
    void propertyNamesTheLibrary() throws Exception {
        String library = property("mavukey.library.file");
        assertEquals("loaded: " + VERSION + " from " + library,
                run("-Dcom.mavu.library=" + library,
                    "-Djava.library.path=" + emptyFolder("none")));
    }

    @Test
    void propertyThatFailsIsNotReplacedByAnotherLibrary() throws Exception {
        String missing = tmp.resolve("missing/libmavuKJni64.so").toString();
        String out = run("-Dcom.mavu.library=" + missing);
        assertTrue(out.startsWith("refused: mavuKJni64: cannot load the native library; tried "
                + "property com.mavu.library=" + missing + " ("), out);
        assertTrue(out.contains(missing), out);
    }

    @Test
    void libraryPathComesBeforeThePackedCopy() throws Exception {
        String folder = new File(property("mavukey.library.file")).getParent();
        assertEquals("loaded: " + VERSION + " from libmavuKJni64 from java.library.path",
                run("-Djava.library.path=" + folder));
    }

    @Test
    void packedCopyIsExtractedAndRemoved() throws Exception {
        String extract = emptyFolder("extract");
        assertEquals("loaded: " + VERSION + " from packed in the jar "
                + "(/native/linux-x86_64/libmavuKJni64.so)",
                run("-Djava.library.path=" + emptyFolder("none"), "-Dcom.mavu.tmpdir=" + extract));
        try (var files = Files.list(Path.of(extract))) {
            assertEquals(0, files.count(), "the extracted copy is deleted after loading");
        }
    }

    @Test
    void severalJvmsExtractAtOnce() throws Exception {
        String extract = emptyFolder("shared");
        String none = emptyFolder("none");
        List<Process> processes = new ArrayList<>();
        for (int i = 0; i < 6; ++i) {
            processes.add(start(List.of("-Djava.library.path=" + none,
                    "-Dcom.mavu.tmpdir=" + extract)));
        }
        for (Process p : processes) {
            assertTrue(output(p).startsWith("loaded: " + VERSION + " from packed in the jar"));
        }
    }

    @Test
    void failureNamesEveryPlaceTried() throws Exception {
        String none = emptyFolder("none");
        String out = run("-Djava.library.path=" + none,
                "-Dcom.mavu.tmpdir=" + tmp.resolve("no/such/folder"));
        assertTrue(out.startsWith("refused: mavuKJni64: cannot load the native library; tried "
                + "java.library.path=" + none + " ("), out);
        assertTrue(out.contains("; the copy packed in the jar at "
                + "/native/linux-x86_64/libmavuKJni64.so ("), out);
        assertTrue(out.contains("no/such/folder"), out);
    }

    @Test
    void anyClassLoadsTheLibraryFirst() throws Exception {
        String none = emptyFolder("none");
        for (String first : new String[] {"rmtpgm", "extended"}) {
            String out = output(start(List.of("-Djava.library.path=" + none,
                    "-Dcom.mavu.tmpdir=" + emptyFolder("x-" + first)), first));
            assertEquals("loaded: " + VERSION + " from packed in the jar "
                    + "(/native/linux-x86_64/libmavuKJni64.so)", out, first);
        }
    }

    @Test
    void libraryOfAnotherVersionIsRefused() throws Exception {
        String wrong = property("mavukey.wrong.library");
        String out = output(start(List.of("-Dcom.mavu.library=" + wrong), "api", "again"));
        assertEquals("refused: mavuKJni64: the library " + wrong + " reports \"Version 6.49a of "
                + "May 1, 2018\" but this jar was built for \"" + VERSION + "\"\n"
                + "again: NoClassDefFoundError", out);
    }

    @Test
    void versionMismatchNamesBothTexts() {
        assertNull(LibraryLoader.versionMismatch("here", VERSION, VERSION));
        assertEquals("mavuKJni64: the library here reports \"Version 6.50a of May 1, 2018\" but "
                + "this jar was built for \"" + VERSION + "\"",
                LibraryLoader.versionMismatch("here", "Version 6.50a of May 1, 2018", VERSION));
        assertEquals("linux-x86_64", LibraryLoader.platformFolder());
    }
}
