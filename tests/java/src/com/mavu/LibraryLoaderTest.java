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

    /** Starts a child JVM with the given options running LoaderProbe (the jar on its path). */
    private Process start(List<String> options, String... args) throws Exception {
        return startWith(property("mavukey.jar"), options, args);
    }

    /** The same with `jar` (mavukey.jar, or the classes without a native) on the class path. */
    private Process startWith(String jar, List<String> options, String... args) throws Exception {
        return startWith(jar, java.util.Map.of(), options, args);
    }

    /**
     * The same with variables set in the child's environment (XDG_CACHE_HOME is removed from
     * it unless given, so that the caller's own setting cannot move the default cache).
     */
    private Process startWith(String jar, java.util.Map<String, String> environment,
            List<String> options, String... args) throws Exception {
        List<String> command = new ArrayList<>();
        command.add(Path.of(System.getProperty("java.home"), "bin", "java").toString());
        command.addAll(options);
        command.add("-cp");
        command.add(jar + File.pathSeparator + property("mavukey.tests.jar"));
        command.add("com.mavu.LoaderProbe");
        command.addAll(List.of(args));
        // Standard error (the runtime's notice when nothing chose one) is not part of the
        // probe's answer.
        ProcessBuilder builder = new ProcessBuilder(command)
                .redirectError(ProcessBuilder.Redirect.DISCARD);
        builder.environment().remove("LD_LIBRARY_PATH");
        builder.environment().remove("XDG_CACHE_HOME");
        builder.environment().putAll(environment);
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

    /** The packed copy for this machine (linux-x86_64 or linux-aarch64), as the loader names it. */
    private static final String RESOURCE = "/native/" + LibraryLoader.platformFolder()
            + "/libmavuKJni64.so";

    private static final String PACKED = "packed in the jar (" + RESOURCE + "), extracted to ";

    /** A folder holding a library of another version under the right file name. */
    private String staleLibraryFolder() throws Exception {
        Path folder = Files.createDirectories(tmp.resolve("stale"));
        Files.copy(Path.of(property("mavukey.wrong.library")), folder.resolve("libmavuKJni64.so"),
                java.nio.file.StandardCopyOption.REPLACE_EXISTING);
        return folder.toString();
    }

    @Test
    void propertyNamesTheLibrary() throws Exception {
        String library = property("mavukey.library.file");
        assertEquals("loaded: " + VERSION + " from " + library + " (from com.mavu.library)",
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
    void packedCopyComesBeforeAStaleLibraryOnTheLibraryPath() throws Exception {
        String out = run("-Djava.library.path=" + staleLibraryFolder(),
                "-Dcom.mavu.tmpdir=" + emptyFolder("extract"));
        assertTrue(out.startsWith("loaded: " + VERSION + " from " + PACKED), out);
    }

    @Test
    void libraryPathServesAJarWithoutANative() throws Exception {
        String library = property("mavukey.library.file");
        String folder = new File(library).getParent();
        assertEquals("loaded: " + VERSION + " from " + library + " (from java.library.path)",
                output(startWith(property("mavukey.classes.jar"),
                        List.of("-Djava.library.path=" + emptyFolder("first") + File.pathSeparator
                                + folder))));
        // A stale library there is refused, and the refusal names its file.
        String stale = staleLibraryFolder();
        String out = output(startWith(property("mavukey.classes.jar"),
                List.of("-Djava.library.path=" + stale)));
        assertEquals("refused: mavuKJni64: the library " + stale + File.separator
                + "libmavuKJni64.so reports \"Version 6.49a of May 1, 2018\" but this jar was "
                + "built for \"" + VERSION + "\"", out);
    }

    @Test
    void packedCopyIsKeptInAPrivateCacheAndUsedAgain() throws Exception {
        String extract = emptyFolder("extract");
        String none = emptyFolder("none");
        long packed;
        try (var jar = new java.util.zip.ZipFile(property("mavukey.jar"))) {
            packed = jar.getEntry(RESOURCE.substring(1)).getCrc();
        }
        String out = run("-Djava.library.path=" + none, "-Dcom.mavu.tmpdir=" + extract);
        assertTrue(out.startsWith("loaded: " + VERSION + " from " + PACKED + extract
                + File.separator + "native-" + BuildInfo.BUILD_ID + "-"), out);
        assertTrue(out.endsWith(File.separator + "libmavuKJni64.so (kept in the cache)"), out);
        Path kept = Path.of(out.substring(out.indexOf(extract), out.indexOf(" (kept")));
        assertEquals("rwx------", java.nio.file.attribute.PosixFilePermissions.toString(
                Files.getPosixFilePermissions(kept.getParent())), "the folder is private");
        try (var files = Files.list(kept.getParent())) {
            assertEquals(1, files.count(), "no partial file left");
        }
        // The next JVM loads the same file without writing it again.
        Files.setLastModifiedTime(kept, java.nio.file.attribute.FileTime.fromMillis(1000000));
        assertEquals(out, run("-Djava.library.path=" + none, "-Dcom.mavu.tmpdir=" + extract));
        assertEquals(1000000, Files.getLastModifiedTime(kept).toMillis(), "not rewritten");
        // A damaged copy (cut short, or the same size with other bytes) is replaced before use.
        byte[][] damaged = {java.util.Arrays.copyOf(Files.readAllBytes(kept), 100),
            Files.readAllBytes(kept).clone()};
        damaged[1][damaged[1].length / 2] ^= 1;
        for (byte[] bad : damaged) {
            Files.write(kept, bad);
            assertEquals(out, run("-Djava.library.path=" + none, "-Dcom.mavu.tmpdir=" + extract));
            assertEquals(packed, LibraryLoader.crcOf(Files.readAllBytes(kept)),
                    "mended: " + bad.length + " bytes");
        }
        assertTrue(kept.getParent().getFileName().toString().endsWith(
                String.format("-%08x", packed)), "named by the copy's checksum: " + kept);
        // A folder that others may write is refused, with its owner and permissions.
        Files.setPosixFilePermissions(kept.getParent(),
                java.nio.file.attribute.PosixFilePermissions.fromString("rwxrwxrwx"));
        out = run("-Djava.library.path=" + none, "-Dcom.mavu.tmpdir=" + extract);
        assertTrue(out.contains(kept.getParent() + ": not a folder private to "), out);
        assertTrue(out.contains("rwxrwxrwx"), out);
    }

    @Test
    void jarsRecordOfItsCopyIsTheCopyInItsDirectory() throws Exception {
        // The record compiled into mavukey.jar's loader (this JVM's: the jar comes first on the
        // class path) is what the jar holds, for every platform whose copy it packs.
        try (var jar = new java.util.zip.ZipFile(property("mavukey.jar"))) {
            String[] platforms = {"linux-x86_64", "linux-aarch64", "windows-x86_64"};
            for (String platform : platforms) {
                var entry = jar.getEntry("native/" + platform + "/" + LibraryLoader.fileName(platform));
                long[] recorded = LibraryLoader.recordedWhenPacked(platform);
                if (entry == null) {
                    assertNull(recorded, platform);
                } else {
                    assertTrue(recorded != null, "no record of " + entry.getName());
                    assertEquals(entry.getCrc(), recorded[0], platform);
                    assertEquals(entry.getSize(), recorded[1], platform);
                }
            }
            assertTrue(LibraryLoader.recordedWhenPacked(LibraryLoader.platformFolder()) != null,
                    "the tested jar records this machine's copy");
        }
        assertNull(LibraryLoader.recordedWhenPacked("macos-aarch64"));
    }

    @Test
    void copyThatIsNotTheOneRecordedIsKeptUnderItsOwnChecksum() throws Exception {
        // A jar whose copy was replaced after packing, so that its loader's record names another
        // copy: the jar's own copy is loaded, kept under its own checksum, and found again.
        String entryName = RESOURCE.substring(1);
        var entries = new java.util.LinkedHashMap<String, byte[]>();
        try (var in = new java.util.zip.ZipInputStream(
                     Files.newInputStream(Path.of(property("mavukey.jar"))))) {
            for (var entry = in.getNextEntry(); entry != null; entry = in.getNextEntry()) {
                entries.put(entry.getName(), in.readAllBytes());
            }
        }
        // Bytes after the end of an ELF file leave it loadable.
        byte[] replaced = java.util.Arrays.copyOf(entries.get(entryName),
                entries.get(entryName).length + 16);
        entries.put(entryName, replaced);
        Path jar = tmp.resolve("replaced.jar");
        try (var out = new java.util.zip.ZipOutputStream(Files.newOutputStream(jar))) {
            for (var entry : entries.entrySet()) {
                out.putNextEntry(new java.util.zip.ZipEntry(entry.getKey()));
                out.write(entry.getValue());
                out.closeEntry();
            }
        }
        String cache = emptyFolder("replaced-cache");
        List<String> options = List.of("-Djava.library.path=" + emptyFolder("none"),
                "-Dcom.mavu.tmpdir=" + cache);
        Path kept = Path.of(cache, LibraryLoader.cacheFolderName(LibraryLoader.crcOf(replaced)),
                "libmavuKJni64.so");
        String expected = "loaded: " + VERSION + " from " + PACKED + kept + " (kept in the cache)";
        assertEquals(expected, output(startWith(jar.toString(), options)));
        assertTrue(java.util.Arrays.equals(replaced, Files.readAllBytes(kept)));
        Files.setLastModifiedTime(kept, java.nio.file.attribute.FileTime.fromMillis(1000000));
        assertEquals(expected, output(startWith(jar.toString(), options)));
        assertEquals(1000000, Files.getLastModifiedTime(kept).toMillis(), "not rewritten");
        try (var folders = Files.list(Path.of(cache))) {
            assertEquals(1, folders.count(), "one folder, the copy's own");
        }
    }

    @Test
    void defaultCacheIsInTheUsersHome() throws Exception {
        Path home = Files.createDirectories(tmp.resolve("home"));
        String out = run("-Djava.library.path=" + emptyFolder("none"), "-Duser.home=" + home);
        Path cache = home.resolve(".cache").resolve("mavukey");
        assertTrue(out.startsWith("loaded: " + VERSION + " from " + PACKED + cache + File.separator
                + "native-" + BuildInfo.BUILD_ID + "-"), out);
        Path kept = Path.of(out.substring(out.indexOf(cache.toString()), out.indexOf(" (kept")));
        assertEquals("rwx------", java.nio.file.attribute.PosixFilePermissions.toString(
                Files.getPosixFilePermissions(kept.getParent())), "the folder is private");
        assertEquals(out, run("-Djava.library.path=" + emptyFolder("none"), "-Duser.home=" + home),
                "the next start uses it");
    }

    @Test
    void cacheFollowsAnAbsoluteXdgCacheHomeOnly() throws Exception {
        Path home = Files.createDirectories(tmp.resolve("xdg-home"));
        Path xdg = tmp.resolve("xdg-cache");
        Path inHome = home.resolve(".cache").resolve("mavukey");
        // {XDG_CACHE_HOME, the cache root the loader must use}: a relative or empty value is
        // ignored, as the XDG base directory rule says.
        Object[][] cases = {
            {xdg.toString(), xdg.resolve("mavukey")},
            {xdg + "/", xdg.resolve("mavukey")},
            {"relative/cache", inHome},
            {"", inHome},
        };
        String none = emptyFolder("none");
        for (Object[] c : cases) {
            String out = output(startWith(property("mavukey.jar"),
                    java.util.Map.of("XDG_CACHE_HOME", (String) c[0]),
                    List.of("-Djava.library.path=" + none, "-Duser.home=" + home)));
            assertTrue(out.startsWith("loaded: " + VERSION + " from " + PACKED + c[1]
                    + File.separator + "native-" + BuildInfo.BUILD_ID + "-"), c[0] + ": " + out);
        }
        // com.mavu.tmpdir wins over the variable.
        String chosen = emptyFolder("chosen");
        String out = output(startWith(property("mavukey.jar"),
                java.util.Map.of("XDG_CACHE_HOME", xdg.toString()),
                List.of("-Djava.library.path=" + none, "-Dcom.mavu.tmpdir=" + chosen)));
        assertTrue(out.startsWith("loaded: " + VERSION + " from " + PACKED + chosen), out);
        // On Windows the cache stays in %LOCALAPPDATA%, whatever XDG_CACHE_HOME says.
        Path local = tmp.resolve("local");
        out = output(startWith(jarWithWindowsCopy(Path.of(property("mavukey.library.file"))),
                java.util.Map.of("XDG_CACHE_HOME", xdg.toString(), "LOCALAPPDATA", local.toString()),
                List.of("-Dos.name=Windows 10", "-Dos.arch=amd64", "-Djava.library.path=" + none)));
        assertTrue(out.startsWith("loaded: " + VERSION + " from packed in the jar "
                + "(/native/windows-x86_64/mavuKJni64.dll), extracted to " + local.resolve("mavukey")
                + File.separator + "native-"), out);
    }

    @Test
    void environmentIsReadAsTheProcessStartedWithIt() {
        // {block, name, value or null}: entries end with a zero byte, the first one wins, a
        // name is matched whole.
        String[][] cases = {
            {"XDG_CACHE_HOME=/c\0HOME=/h\0", "XDG_CACHE_HOME", "/c"},
            {"HOME=/h\0XDG_CACHE_HOME=/c\0", "XDG_CACHE_HOME", "/c"},
            {"HOME=/h\0XDG_CACHE_HOME=/c", "XDG_CACHE_HOME", "/c"},
            {"XDG_CACHE_HOMEX=/x\0XDG_CACHE_HOME=/c\0", "XDG_CACHE_HOME", "/c"},
            {"MY_XDG_CACHE_HOME=/x\0", "XDG_CACHE_HOME", null},
            {"XDG_CACHE_HOME\0HOME=/h\0", "XDG_CACHE_HOME", null},
            {"XDG_CACHE_HOME=\0", "XDG_CACHE_HOME", ""},
            {"XDG_CACHE_HOME=/first\0XDG_CACHE_HOME=/second\0", "XDG_CACHE_HOME", "/first"},
            {"A=1=2\0", "A", "1=2"},
            {"", "A", null},
        };
        for (String[] c : cases) {
            byte[] block = c[0].getBytes(StandardCharsets.UTF_8);
            assertEquals(c[2], LibraryLoader.environmentValue(block, block.length, c[1]), c[0]);
        }
        // This JVM's own environment, as System.getenv sees it.
        for (String name : new String[] {"PATH", "HOME", "MAVUKEY_NO_SUCH_VARIABLE"}) {
            assertEquals(System.getenv(name), LibraryLoader.startEnvironment(name), name);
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
            assertTrue(output(p).startsWith("loaded: " + VERSION + " from " + PACKED));
        }
    }

    @Test
    void failureNamesEveryPlaceTriedEachWithItsCauseOnce() throws Exception {
        String none = emptyFolder("none");
        Path file = Files.writeString(tmp.resolve("a-file"), "not a folder");
        String folder = file.resolve("cache").toString();
        String out = run("-Djava.library.path=" + none, "-Dcom.mavu.tmpdir=" + folder);
        assertTrue(out.startsWith("refused: mavuKJni64: cannot load the native library; tried "
                + "the copy packed in the jar at " + RESOURCE + " ("), out);
        assertTrue(out.contains(": not a folder") || out.contains("Not a directory"), out);
        assertEquals(out.indexOf(folder), out.lastIndexOf(folder), "named once: " + out);
        assertTrue(out.endsWith("; java.library.path=" + none
                + " (no libmavuKJni64.so in any of its folders)"), out);
    }

    @Test
    void causesNameTheFileOnceAndTheSystemsReason() {
        String[][] io = {
            {"access", "/x", null, "/x: permission denied"},
            {"missing", "/x/y", null, "/x/y: no such file or folder"},
            {"other", "/x", "Read-only file system", "/x: Read-only file system"},
            {"notdir", "/f/c", null, "/f/c: not a folder"},
        };
        for (String[] c : io) {
            java.io.IOException e = c[0].equals("access") ? new java.nio.file.AccessDeniedException(c[1])
                    : c[0].equals("missing") ? new java.nio.file.NoSuchFileException(c[1])
                    : c[0].equals("notdir") ? new java.nio.file.NotDirectoryException(c[1])
                    : new java.nio.file.FileSystemException(c[1], null, c[2]);
            assertEquals(c[3], LibraryLoader.cause(e), c[0]);
        }
        String[][] link = {
            {"/m/l.so: /m/l.so: failed to map segment from shared object",
                "failed to map segment from shared object"},
            {"/m/l.so: cannot open shared object file: No such file or directory",
                "cannot open shared object file: No such file or directory"},
            {"Can't load library: /m/l.so", "no such file, or it cannot be read"},
        };
        for (String[] c : link) {
            assertEquals(c[1], LibraryLoader.cause(new UnsatisfiedLinkError(c[0]), "/m/l.so"));
        }
    }

    @Test
    void anyClassLoadsTheLibraryFirst() throws Exception {
        String none = emptyFolder("none");
        for (String first : new String[] {"rmtpgm", "extended"}) {
            String out = output(start(List.of("-Djava.library.path=" + none,
                    "-Dcom.mavu.tmpdir=" + emptyFolder("x-" + first)), first));
            assertTrue(out.startsWith("loaded: " + VERSION + " from " + PACKED), first + ": " + out);
        }
    }

    @Test
    void libraryOfAnotherVersionIsRefused() throws Exception {
        // Whichever class comes first, the refused library leaves the box API unusable.
        String wrong = property("mavukey.wrong.library");
        for (String first : new String[] {"api", "extended", "rmtpgm", "mavukey"}) {
            String out = output(start(List.of("-Dcom.mavu.library=" + wrong), first, "again"));
            assertEquals("refused: mavuKJni64: the library " + wrong + " reports \"Version 6.49a "
                    + "of May 1, 2018\" but this jar was built for \"" + VERSION + "\"\n"
                    + "again: NoClassDefFoundError", out, first);
        }
    }

    @Test
    void versionMismatchNamesBothTexts() {
        assertNull(LibraryLoader.versionMismatch("here", VERSION, VERSION));
        assertEquals("mavuKJni64: the library here reports \"Version 6.50a of May 1, 2018\" but "
                + "this jar was built for \"" + VERSION + "\"",
                LibraryLoader.versionMismatch("here", "Version 6.50a of May 1, 2018", VERSION));
    }

    @Test
    void libraryOfAnotherBuildIsRefusedByName() throws Exception {
        String other = property("mavukey.other.build.library");
        String out = output(start(List.of("-Dcom.mavu.library=" + other), "api", "again"));
        assertEquals("refused: mavuKJni64: the library " + other + " is another build: it "
                + "reports build 0123456789abcdef but this jar was built with build "
                + BuildInfo.BUILD_ID + "\nagain: NoClassDefFoundError", out);
        assertNull(LibraryLoader.buildMismatch("f", BuildInfo.BUILD_ID, BuildInfo.BUILD_ID));
        assertEquals("mavuKJni64: the library f is another build: it reports no build identifier "
                + "but this jar was built with build b1", LibraryLoader.buildMismatch("f", null, "b1"));
        assertEquals(16, BuildInfo.BUILD_ID.length());
    }

    @Test
    void platformFolderAndFileNameFollowOsNameAndArch() throws Exception {
        String[][] cases = {
            {"Linux", "amd64", "linux-x86_64", "libmavuKJni64.so"},
            {"Linux", "x86_64", "linux-x86_64", "libmavuKJni64.so"},
            {"Windows 10", "amd64", "windows-x86_64", "mavuKJni64.dll"},
            {"Windows Server 2022", "AMD64", "windows-x86_64", "mavuKJni64.dll"},
            {"Linux", "aarch64", "linux-aarch64", "libmavuKJni64.so"},
            {"Mac OS X", "aarch64", "macos-aarch64", "libmavuKJni64.so"},
            {"SunOS", "sparcv9", "sunos-sparcv9", "libmavuKJni64.so"},
        };
        for (String[] c : cases) {
            String folder = LibraryLoader.platformFolder(c[0], c[1]);
            assertEquals(c[2], folder, c[0] + "/" + c[1]);
            assertEquals(c[3], LibraryLoader.fileName(folder), c[0] + "/" + c[1]);
        }
        // The jar under test carries a copy where the loader looks on this machine.
        String folder = LibraryLoader.platformFolder();
        assertTrue(folder.equals("linux-x86_64") || folder.equals("linux-aarch64"), folder);
        try (var jar = new java.util.zip.ZipFile(property("mavukey.jar"))) {
            assertTrue(jar.getEntry(RESOURCE.substring(1)) != null, "mavukey.jar has " + RESOURCE);
        }
    }

    /** The classes jar with `library` packed as native/windows-x86_64/mavuKJni64.dll. */
    private String jarWithWindowsCopy(Path library) throws Exception {
        Path jar = tmp.resolve("windows.jar");
        try (var in = new java.util.zip.ZipInputStream(
                     Files.newInputStream(Path.of(property("mavukey.classes.jar"))));
                var out = new java.util.zip.ZipOutputStream(Files.newOutputStream(jar))) {
            for (var entry = in.getNextEntry(); entry != null; entry = in.getNextEntry()) {
                out.putNextEntry(new java.util.zip.ZipEntry(entry.getName()));
                in.transferTo(out);
                out.closeEntry();
            }
            out.putNextEntry(new java.util.zip.ZipEntry("native/windows-x86_64/mavuKJni64.dll"));
            out.write(Files.readAllBytes(library));
            out.closeEntry();
        }
        return jar.toString();
    }

    @Test
    void windowsCopyIsPickedByOsNameAndKeptInTheCache() throws Exception {
        // On Windows a loaded DLL cannot be deleted: the copy goes to a cache folder named by
        // its hash and stays. Played here with os.name set and the Linux library in the DLL's
        // place (the loader does not look inside).
        Path library = Path.of(property("mavukey.library.file"));
        String jar = jarWithWindowsCopy(library);
        String cache = emptyFolder("cache");
        List<String> options = List.of("-Dos.name=Windows 10", "-Dos.arch=amd64",
                "-Dcom.mavu.tmpdir=" + cache,
                "-Djava.library.path=" + emptyFolder("none"));
        Path kept = Path.of(cache,
                LibraryLoader.cacheFolderName(LibraryLoader.crcOf(Files.readAllBytes(library))),
                "mavuKJni64.dll");
        String expected = "loaded: " + VERSION + " from packed in the jar "
                + "(/native/windows-x86_64/mavuKJni64.dll), extracted to " + kept
                + " (kept in the cache)";
        assertEquals(expected, output(startWith(jar, options)));
        assertTrue(Files.isRegularFile(kept), "the loaded copy stays: " + kept);
        long modified = Files.getLastModifiedTime(kept).toMillis();
        Files.setLastModifiedTime(kept, java.nio.file.attribute.FileTime.fromMillis(modified - 60000));
        assertEquals(expected, output(startWith(jar, options)), "the next JVM uses the same copy");
        assertEquals(modified - 60000, Files.getLastModifiedTime(kept).toMillis(), "not rewritten");
        try (var files = Files.list(kept.getParent())) {
            assertEquals(1, files.count());
        }
        // A jar without a copy for the platform says so, then tries java.library.path.
        String out = output(startWith(property("mavukey.classes.jar"), options));
        assertTrue(out.startsWith("refused: mavuKJni64: cannot load the native library; tried the "
                + "copy packed in the jar at /native/windows-x86_64/mavuKJni64.dll (not in the "
                + "jar); java.library.path="), out);
    }

    @Test
    void cachedCopyIsNamedByBuildAndChecksumKeptAndMendedWhenDamaged() throws Exception {
        // The Windows way (a loaded DLL cannot be deleted), checked here on the Linux library.
        byte[] image = Files.readAllBytes(Path.of(property("mavukey.library.file")));
        Path root = tmp.resolve("cache");
        Path file = LibraryLoader.extractToCache(image, root, "mavuKJni64.dll");
        assertEquals(root.resolve(LibraryLoader.cacheFolderName(LibraryLoader.crcOf(image)))
                .resolve("mavuKJni64.dll"), file);
        assertTrue(java.util.Arrays.equals(image, Files.readAllBytes(file)));
        long written = Files.getLastModifiedTime(file).toMillis();
        Files.setLastModifiedTime(file, java.nio.file.attribute.FileTime.fromMillis(written - 60000));
        // A second JVM finds the complete copy and leaves it alone.
        assertEquals(file, LibraryLoader.extractToCache(image, root, "mavuKJni64.dll"));
        assertEquals(written - 60000, Files.getLastModifiedTime(file).toMillis(), "not rewritten");
        // A damaged copy (a write cut short) is replaced.
        Files.write(file, java.util.Arrays.copyOf(image, 100));
        assertEquals(file, LibraryLoader.extractToCache(image, root, "mavuKJni64.dll"));
        assertTrue(java.util.Arrays.equals(image, Files.readAllBytes(file)));
        // Another library gets a folder of its own; nothing else is left in the cache.
        byte[] other = java.util.Arrays.copyOf(image, image.length + 1);
        Path second = LibraryLoader.extractToCache(other, root, "mavuKJni64.dll");
        assertTrue(!second.getParent().equals(file.getParent()));
        try (var folders = Files.list(root)) {
            assertEquals(2, folders.count());
        }
        try (var files = Files.list(file.getParent())) {
            assertEquals(1, files.count(), "no partial file left");
        }
        assertEquals("native-" + BuildInfo.BUILD_ID + "-" + String.format("%08x",
                LibraryLoader.crcOf(image)), file.getParent().getFileName().toString());
    }
}
