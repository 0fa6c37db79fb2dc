package com.mavu;

import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.io.RandomAccessFile;
import java.net.JarURLConnection;
import java.net.URL;
import java.net.URLConnection;
import java.nio.file.AccessDeniedException;
import java.nio.file.AtomicMoveNotSupportedException;
import java.nio.file.FileAlreadyExistsException;
import java.nio.file.FileSystemException;
import java.nio.file.FileSystems;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.NoSuchFileException;
import java.nio.file.NotDirectoryException;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.nio.file.attribute.PosixFileAttributes;
import java.nio.file.attribute.PosixFilePermission;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.ArrayList;
import java.util.List;
import java.util.Set;
import java.util.jar.JarEntry;
import java.util.zip.CRC32;
import java.util.zip.ZipEntry;
import java.util.zip.ZipFile;

/**
 * Loads the native library {@code mavuKJni64} once per class loader, from the first of:
 *
 * <ol>
 *   <li>the full path in the system property {@code com.mavu.library}, when it is set (then
 *       nothing else is tried: an explicit choice is never replaced by another library);
 *   <li>the copy packed in this jar under {@code native/<os>-<arch>/} (os.name and os.arch:
 *       {@code linux-x86_64/libmavuKJni64.so}, {@code windows-x86_64/mavuKJni64.dll}). It is
 *       kept in a per-user cache folder ({@code com.mavu.tmpdir}, else
 *       {@code %LOCALAPPDATA%\mavukey} on Windows, {@code $XDG_CACHE_HOME/mavukey} elsewhere
 *       when that variable holds an absolute path, else {@code ~/.cache/mavukey}), under
 *       {@code native-<build>-<crc>}: the jar's build identifier and the CRC-32 of the packed
 *       copy. The folder is private to the user (0700 where the system has POSIX permissions,
 *       and refused when it is not); a copy found there is loaded only when its size and the
 *       CRC-32 of its bytes, computed before every load, are those the jar recorded for its own
 *       copy when it was packed ({@link PackedNatives}; the jar's directory for a jar packed
 *       otherwise), so a later start loads it without reading or unpacking anything of the jar.
 *       A missing or damaged copy is written under a unique name and renamed into place, so
 *       that several JVMs starting at once never load a half-written one;
 *   <li>{@code java.library.path}: the first folder that holds the library's file.
 * </ol>
 *
 * <p>After loading, the library's version text must equal the one this jar was built with,
 * and the build identifier the library hands over when it is loaded must equal the jar's
 * ({@link BuildInfo#BUILD_ID}): a library built from other sources is refused by name even when
 * its version text is the same. Any failure raises one {@link UnsatisfiedLinkError} naming every
 * file or folder tried with the cause the system gave, once (or, for a refused library, the
 * file and what differs). The class that was being initialised then stays unusable: the virtual
 * machine answers later uses with NoClassDefFoundError.
 *
 * <p>When it is loaded the library also says which box runtime serves its natives, as it
 * decided it (its own reading of {@code com.mavu.runtime}, {@code com.mavu.simfile} and the
 * environment), and whether that runtime can serve; {@link MavuKey} reports that decision.
 */
final class LibraryLoader {
    static final String LIBRARY = "mavuKJni64";
    static final String PROPERTY_PATH = "com.mavu.library";
    static final String PROPERTY_TMPDIR = "com.mavu.tmpdir";
    static final String PROPERTY_RUNTIME = "com.mavu.runtime";
    static final String PROPERTY_SIMFILE = "com.mavu.simfile";

    /** Where the library came from, once loaded. */
    static final class Origin {
        /** How it was found: "com.mavu.library", "jar" or "java.library.path". */
        final String how;
        /** The file that was loaded (for the jar's copy: the extracted file). */
        final String file;
        /** The jar's resource, for the jar's copy; else null. */
        final String resource;
        Origin(String how, String file, String resource) {
            this.how = how;
            this.file = file;
            this.resource = resource;
        }

        @Override
        public String toString() {
            switch (how) {
                case "jar":
                    return "packed in the jar (" + resource + "), extracted to " + file
                            + " (kept in the cache)";
                case "java.library.path":
                    return file + " (from java.library.path)";
                default:
                    return file + " (from " + PROPERTY_PATH + ")";
            }
        }
    }

    /** What the library said when it was loaded: its build and the box runtime it decided on. */
    static final class Report {
        final String buildId;
        /** The runtime library that serves, or null when the simulator does. */
        final String runtimeLibrary;
        /** Which setting chose the runtime ("com.mavu.runtime", ...), or null. */
        final String runtimeSource;
        /** The simulator's state file, or null (a runtime library, or the default boxes). */
        final String simFile;
        /** Which setting named the state file, or null. */
        final String simFileSource;
        /** False when nothing chose, so the simulator serves by default. */
        final boolean chosen;
        /** Why the chosen runtime cannot serve, or null when it can. */
        final String problem;

        Report(String buildId, String runtimeLibrary, String runtimeSource, String simFile,
                String simFileSource, boolean chosen, String problem) {
            this.buildId = buildId;
            this.runtimeLibrary = runtimeLibrary;
            this.runtimeSource = runtimeSource;
            this.simFile = simFile;
            this.simFileSource = simFileSource;
            this.chosen = chosen;
            this.problem = problem;
        }
    }

    private static boolean loaded;
    private static boolean checking;
    private static String failure;
    private static Origin origin;
    private static String version;
    private static Report report;
    /** What the library handed over while it was being loaded (before it was checked). */
    private static Report pending;

    private LibraryLoader() {}

    /** Loads and checks the library, or throws the error of the first failed attempt. */
    static synchronized void load() {
        if (loaded || checking) {
            // checking: the version check below initialises ZyJavaApi, which calls back here.
            return;
        }
        if (failure != null) {
            throw new UnsatisfiedLinkError(failure);
        }
        List<String> tried = new ArrayList<>();
        pending = null;
        Origin where;
        try {
            where = loadFirst(tried);
        } catch (IllegalCallerException e) {
            // The JVM denies native access to this module (--illegal-native-access=deny): no
            // other place would fare better, so this is the one error.
            failure = nativeAccessRefused(LibraryLoader.class.getModule(), e);
            throw new UnsatisfiedLinkError(failure);
        }
        if (where == null) {
            failure = LIBRARY + ": cannot load the native library; tried " + String.join("; ", tried);
            throw new UnsatisfiedLinkError(failure);
        }
        checking = true;
        try {
            StringBuffer sb = new StringBuffer();
            ZyJavaApi.MavuKJniGetVersionString(sb);
            String mismatch = versionMismatch(where.file, sb.toString(), BuildInfo.VERSION_TEXT);
            if (mismatch == null) {
                mismatch = buildMismatch(where.file, pending == null ? null : pending.buildId,
                        BuildInfo.BUILD_ID);
            }
            if (mismatch != null) {
                failure = mismatch;
                throw new UnsatisfiedLinkError(failure);
            }
            loaded = true;
            origin = where;
            version = sb.toString();
            report = pending;
        } finally {
            checking = false;
        }
    }

    /**
     * Called by the library while the JVM loads it (from its JNI_OnLoad), with its build
     * identifier and the box runtime it decided on. Kept until the checks of {@link #load}
     * accept the library.
     */
    private static synchronized void libraryLoaded(String buildId, String runtimeLibrary,
            String runtimeSource, String simFile, String simFileSource, boolean chosen,
            String problem) {
        pending = new Report(buildId, runtimeLibrary, runtimeSource, simFile, simFileSource,
                chosen, problem);
    }

    /**
     * Loads the library if need be; null when it is usable, else why not. Goes through
     * ZyJavaApi's initialisation (as the other classes do), so that a refused library also
     * leaves ZyJavaApi unusable: loading from here directly would let ZyJavaApi finish its
     * initialisation inside the version check and serve the refused library afterwards.
     */
    static String tryLoad() {
        try {
            ZyJavaApi.ensureLoaded();
            return null;
        } catch (UnsatisfiedLinkError e) {
            return e.getMessage();
        } catch (LinkageError e) {
            // ZyJavaApi failed to initialise earlier (its error was the loader's).
            synchronized (LibraryLoader.class) {
                return failure != null ? failure : e.toString();
            }
        }
    }

    /** Where the library was loaded from, or null before it was loaded. */
    static synchronized String loadedFrom() {
        return origin == null ? null : origin.toString();
    }

    static synchronized Origin origin() {
        return origin;
    }

    static synchronized String version() {
        return version;
    }

    /** What the library said when it was loaded, or null before it was loaded. */
    static synchronized Report report() {
        return report;
    }

    /** The load error when the JVM refuses native access to {@code module}. */
    static String nativeAccessRefused(Module module, IllegalCallerException e) {
        String name = module.isNamed() ? module.getName() : "ALL-UNNAMED";
        return LIBRARY + ": the JVM refuses native access to " + (module.isNamed()
                ? "the module " + name : "code on the class path") + " (" + e.getMessage()
                + "); start java with --enable-native-access=" + name;
    }

    /** The refusal text when the library's version differs from the jar's, else null. */
    static String versionMismatch(String file, String library, String jar) {
        if (library.equals(jar)) {
            return null;
        }
        return LIBRARY + ": the library " + file + " reports \"" + library
                + "\" but this jar was built for \"" + jar + "\"";
    }

    /** The refusal text when the library's build identifier differs from the jar's, else null. */
    static String buildMismatch(String file, String library, String jar) {
        if (jar.equals(library)) {
            return null;
        }
        return LIBRARY + ": the library " + file + " is another build: it reports "
                + (library == null ? "no build identifier" : "build " + library)
                + " but this jar was built with build " + jar;
    }

    /** The platform folder of the packed copy for an os.name and os.arch, e.g. "linux-x86_64". */
    static String platformFolder(String osName, String osArch) {
        String os = osName.toLowerCase(java.util.Locale.ROOT);
        String arch = osArch.toLowerCase(java.util.Locale.ROOT);
        if (os.startsWith("linux")) {
            os = "linux";
        } else if (os.startsWith("windows")) {
            os = "windows";
        } else if (os.startsWith("mac")) {
            os = "macos";
        } else {
            os = os.replaceAll("[^a-z0-9]+", "");
        }
        if (arch.equals("amd64") || arch.equals("x86_64") || arch.equals("x64")) {
            arch = "x86_64";
        } else if (arch.equals("aarch64") || arch.equals("arm64")) {
            arch = "aarch64";
        }
        return os + "-" + arch;
    }

    static String platformFolder() {
        return platformFolder(System.getProperty("os.name", ""), System.getProperty("os.arch", ""));
    }

    /** The library's file name on a platform folder: mavuKJni64.dll, else libmavuKJni64.so. */
    static String fileName(String platform) {
        return platform.startsWith("windows-") ? LIBRARY + ".dll" : "lib" + LIBRARY + ".so";
    }

    /** Tries each place in turn; returns where the library came from, or null. */
    private static Origin loadFirst(List<String> tried) {
        String path = System.getProperty(PROPERTY_PATH);
        if (path != null && !path.isEmpty()) {
            String file = new File(path).getAbsolutePath();
            try {
                System.load(file);
                return new Origin(PROPERTY_PATH, file, null);
            } catch (UnsatisfiedLinkError | SecurityException e) {
                tried.add("property " + PROPERTY_PATH + "=" + path + " (" + cause(e, file) + ")");
                return null;
            }
        }
        String platform = platformFolder();
        String resource = "/native/" + platform + "/" + fileName(platform);
        try {
            return loadPackedCopy(platform, resource, fileName(platform));
        } catch (IOException e) {
            tried.add("the copy packed in the jar at " + resource + " (" + cause(e) + ")");
        } catch (UnsatisfiedLinkError | SecurityException e) {
            tried.add("the copy packed in the jar at " + resource + " (" + e.getMessage() + ")");
        }
        String libraryPath = System.getProperty("java.library.path", "");
        String name = System.mapLibraryName(LIBRARY);
        boolean found = false;
        for (String folder : libraryPath.split(File.pathSeparator)) {
            if (folder.isEmpty()) {
                continue;
            }
            File file = new File(folder, name).getAbsoluteFile();
            if (!file.isFile()) {
                continue;
            }
            found = true;
            try {
                System.load(file.getPath());
                return new Origin("java.library.path", file.getPath(), null);
            } catch (UnsatisfiedLinkError | SecurityException e) {
                tried.add(file + " from java.library.path (" + cause(e, file.getPath()) + ")");
            }
        }
        if (!found) {
            tried.add("java.library.path=" + libraryPath + " (no " + name + " in any of its folders)");
        }
        return null;
    }

    /**
     * The system's reason in an error about `file`, without the file's name that the virtual
     * machine puts in front of it (once or twice: "FILE: FILE: reason"), so that a refusal names
     * the file once.
     */
    static String cause(Throwable e, String file) {
        String text = String.valueOf(e.getMessage());
        String prefix = file + ": ";
        while (text.startsWith(prefix)) {
            text = text.substring(prefix.length());
        }
        if (text.equals("Can't load library: " + file)) {
            return "no such file, or it cannot be read";
        }
        return text;
    }

    /**
     * An I/O error as "FILE: reason": the file system's exceptions carry the file alone as their
     * message (AccessDeniedException "/tmp/x"), so the reason is named from their kind.
     */
    static String cause(IOException e) {
        if (!(e instanceof FileSystemException)) {
            return String.valueOf(e.getMessage());
        }
        FileSystemException f = (FileSystemException) e;
        String reason = f.getReason();
        if (reason == null) {
            if (e instanceof NoSuchFileException) {
                reason = "no such file or folder";
            } else if (e instanceof AccessDeniedException) {
                reason = "permission denied";
            } else if (e instanceof NotDirectoryException) {
                reason = "not a folder";
            } else if (e instanceof FileAlreadyExistsException) {
                reason = "a file of that name is in the way";
            } else {
                reason = e.getClass().getSimpleName();
            }
        }
        String file = f.getFile();
        return file == null ? reason : file + ": " + reason;
    }

    /**
     * Loads the copy packed at `resource` from the per-user cache, putting it there first when
     * it is missing or damaged.
     */
    private static Origin loadPackedCopy(String platform, String resource, String name)
            throws IOException {
        // What the copy must be: the jar's record made when it was packed, else the jar's own
        // directory, and only then a resource lookup (which searches every module of the JVM
        // first, and costs more than the whole check of the cached copy).
        long[] recorded = recordedWhenPacked(platform);
        if (recorded == null) {
            recorded = recordedInJar(resource);
        }
        if (recorded == null) {
            URL url = LibraryLoader.class.getResource(resource);
            if (url == null) {
                throw new IOException("not in the jar");
            }
            recorded = recordedInConnection(url);
        }
        long crc = recorded[0];
        long size = recorded[1];
        byte[] image = null;
        if (crc < 0 || size < 0) {
            image = readResource(resource);
            crc = crcOf(image);
            size = image.length;
        }
        // java.io on the path every start takes (the copy is there): it is loaded already.
        File folderFile = cacheFolder(platform, crc);
        File file = new File(folderFile, name);
        if (!matches(file, crc, size)) {
            if (image == null) {
                image = readResource(resource);
                long actual = crcOf(image);
                if (actual != crc || image.length != size) {
                    // The jar's copy is not the one recorded (replaced after the jar was
                    // packed): the copy itself names its folder and is checked against itself.
                    crc = actual;
                    size = image.length;
                    folderFile = cacheFolder(platform, crc);
                    file = new File(folderFile, name);
                }
            }
            if (!matches(file, crc, size)) {
                putInCache(image, folderFile.toPath(), name);
            }
        } else if (!insideHome(folderFile)) {
            // A folder elsewhere (com.mavu.tmpdir or XDG_CACHE_HOME in a shared place) may have
            // been made by another user: checked on every start. Inside the user's home nobody
            // else can make one (whoever can write there owns the account anyway), and this
            // user's folders are made private: the check's cost is spared on the path of every
            // start.
            requirePrivate(folderFile.toPath());
        }
        try {
            System.load(file.getPath());
        } catch (UnsatisfiedLinkError e) {
            throw new UnsatisfiedLinkError("its copy " + file + " cannot be loaded: "
                    + cause(e, file.getPath()) + "; if " + folderFile
                    + " forbids running code (a noexec mount), set " + PROPERTY_TMPDIR
                    + " to another folder");
        }
        return new Origin("jar", file.getPath(), resource);
    }

    /**
     * The CRC-32 and size that this jar recorded for its copy for `platform` when it was packed,
     * or null when it recorded none (a jar packed otherwise, or no copy for the platform). The
     * record is compiled into this class: knowing it reads nothing.
     */
    static long[] recordedWhenPacked(String platform) {
        long crc;
        long size;
        switch (platform) {
            case "linux-x86_64":
                crc = PackedNatives.LINUX_X86_64_CRC;
                size = PackedNatives.LINUX_X86_64_SIZE;
                break;
            case "linux-aarch64":
                crc = PackedNatives.LINUX_AARCH64_CRC;
                size = PackedNatives.LINUX_AARCH64_SIZE;
                break;
            case "windows-x86_64":
                crc = PackedNatives.WINDOWS_X86_64_CRC;
                size = PackedNatives.WINDOWS_X86_64_SIZE;
                break;
            default:
                return null;
        }
        return crc < 0 || size < 0 ? null : new long[] {crc, size};
    }

    /**
     * The CRC-32 and size that the directory of the jar holding these classes records for
     * `resource`, read without unpacking it; null when the classes do not come from a jar file.
     * Throws "not in the jar" when the jar file has no such resource.
     */
    private static long[] recordedInJar(String resource) throws IOException {
        File jar;
        try {
            java.security.CodeSource source =
                    LibraryLoader.class.getProtectionDomain().getCodeSource();
            URL location = source == null ? null : source.getLocation();
            if (location == null || !location.getProtocol().equals("file")) {
                return null;
            }
            // Through a URI only when the path holds escapes: the URI parser's first use costs.
            String path = location.getPath();
            jar = path.indexOf('%') < 0 ? new File(path) : new File(location.toURI());
        } catch (java.net.URISyntaxException | IllegalArgumentException | SecurityException e) {
            return null;
        }
        if (!jar.isFile()) {
            return null;
        }
        try (ZipFile zip = new ZipFile(jar)) {
            ZipEntry entry = zip.getEntry(resource.substring(1));
            if (entry == null) {
                throw new IOException("not in the jar");
            }
            return new long[] {entry.getCrc(), entry.getSize()};
        }
    }

    /** The same through the resource's own connection ({-1, -1} when it is not a jar's). */
    private static long[] recordedInConnection(URL url) throws IOException {
        URLConnection connection = url.openConnection();
        if (connection instanceof JarURLConnection) {
            JarEntry entry = ((JarURLConnection) connection).getJarEntry();
            return new long[] {entry.getCrc(), entry.getSize()};
        }
        return new long[] {-1, -1};
    }

    /** Whether folder lies inside the user's home folder (by its absolute name). */
    private static boolean insideHome(File folder) {
        String home = System.getProperty("user.home");
        if (home == null || home.isEmpty() || home.equals(File.separator)) {
            return false;
        }
        String prefix = new File(home).getAbsolutePath();
        prefix = prefix.endsWith(File.separator) ? prefix : prefix + File.separator;
        String path = folder.getPath();
        return path.startsWith(prefix) && !path.contains(File.separator + ".." + File.separator);
    }

    private static byte[] readResource(String resource) throws IOException {
        try (InputStream in = LibraryLoader.class.getResourceAsStream(resource)) {
            if (in == null) {
                throw new IOException("not in the jar");
            }
            return in.readAllBytes();
        }
    }

    /** The cache folder's name for a packed copy: the jar's build and the copy's CRC-32. */
    static String cacheFolderName(long crc) {
        // The eight hexadecimal digits by hand: the first use of String.format, or even of
        // Long.toHexString, costs a start more than the whole name.
        StringBuilder name = new StringBuilder(33).append("native-").append(BuildInfo.BUILD_ID)
                .append('-');
        for (int shift = 28; shift >= 0; shift -= 4) {
            name.append(HEX_DIGITS.charAt((int) (crc >>> shift) & 15));
        }
        return name.toString();
    }

    private static final String HEX_DIGITS = "0123456789abcdef";

    static long crcOf(byte[] image) {
        CRC32 crc = new CRC32();
        crc.update(image);
        return crc.getValue();
    }

    /** Whether file holds exactly `size` bytes whose CRC-32 is `crc`. */
    private static boolean matches(File file, long crc, long size) {
        if (!file.isFile() || file.length() != size) {
            return false;
        }
        CRC32 sum = new CRC32();
        byte[] buffer = new byte[1 << 16];
        try (RandomAccessFile in = new RandomAccessFile(file, "r")) {
            for (int n = in.read(buffer); n >= 0; n = in.read(buffer)) {
                sum.update(buffer, 0, n);
            }
        } catch (IOException e) {
            return false;
        }
        return sum.getValue() == crc;
    }

    /** The folder, by its absolute name, in which the copy for `platform` with `crc` is kept. */
    private static File cacheFolder(String platform, long crc) {
        // One File of the whole name: each File made normalises its name, which costs a start.
        File folder = new File(cacheRootName(platform) + File.separator + cacheFolderName(crc));
        return folder.isAbsolute() ? folder : folder.getAbsoluteFile();
    }

    private static String cacheRootName(String platform) {
        String chosen = System.getProperty(PROPERTY_TMPDIR);
        if (chosen != null && !chosen.isEmpty()) {
            return chosen;
        }
        if (platform.startsWith("windows-")) {
            String local = System.getenv("LOCALAPPDATA");
            if (local != null && !local.isEmpty()) {
                return new File(local, "mavukey").getPath();
            }
        } else {
            String xdg = startEnvironment("XDG_CACHE_HOME");
            return cacheRootName(xdg, System.getProperty("user.home"));
        }
        return new File(new File(System.getProperty("user.home"), ".cache"), "mavukey").getPath();
    }

    /**
     * The cache root outside Windows for an XDG_CACHE_HOME (null when unset) and a home folder:
     * XDG_CACHE_HOME/mavukey when it is an absolute path (the XDG base directory rule: a relative
     * or empty value is ignored), else ~/.cache/mavukey. (Not normalised: cacheFolder does.)
     */
    static String cacheRootName(String xdgCacheHome, String home) {
        if (xdgCacheHome != null && xdgCacheHome.startsWith("/")) {
            return xdgCacheHome + "/mavukey";
        }
        return home + "/.cache/mavukey";
    }

    /**
     * The variable `name` of the environment this process was started with (/proc/self/environ),
     * or System.getenv's answer where that file cannot be read (a system without /proc). Not
     * System.getenv on every start: its first use turns the whole environment into Java objects
     * (0.6 ms with 51 variables, against 0.1 ms for this), more than everything else the loader
     * does to find and check its cached copy but the checksum (bench/jar_start). The two differ only for a variable that native code of this
     * process changed before Java first read the environment (a program that embeds the JVM
     * and sets it with setenv before creating the JVM).
     */
    static String startEnvironment(String name) {
        byte[] text = new byte[8192];
        int length = 0;
        // RandomAccessFile rather than FileInputStream: the class path's jar was opened with
        // it, so its code is warm already.
        try (RandomAccessFile in = new RandomAccessFile("/proc/self/environ", "r")) {
            for (int n = in.read(text); n > 0; n = in.read(text, length, text.length - length)) {
                length += n;
                if (length == text.length) {
                    text = java.util.Arrays.copyOf(text, text.length * 2);
                }
            }
        } catch (IOException | SecurityException e) {
            return System.getenv(name);
        }
        return environmentValue(text, length, name);
    }

    /**
     * The value of `name` in an environment block ("NAME=value" entries, each ended by a zero
     * byte, in the first `length` bytes of `block`), or null when it holds none. The first entry
     * wins, as for System.getenv.
     */
    static String environmentValue(byte[] block, int length, String name) {
        int keyLength = name.length();
        for (int start = 0; start < length;) {
            int end = start;
            while (end < length && block[end] != 0) {
                ++end;
            }
            if (end - start > keyLength && block[start + keyLength] == '=') {
                int i = 0;
                while (i < keyLength && block[start + i] == name.charAt(i)) {
                    ++i;
                }
                if (i == keyLength) {
                    int from = start + keyLength + 1;
                    return new String(block, from, end - from, jnuCharset());
                }
            }
            start = end + 1;
        }
        return null;
    }

    /** The charset in which the system's names and environment are encoded (as for getenv). */
    private static java.nio.charset.Charset jnuCharset() {
        try {
            return java.nio.charset.Charset.forName(System.getProperty("sun.jnu.encoding"));
        } catch (IllegalArgumentException | NullPointerException e) {
            return java.nio.charset.Charset.defaultCharset();
        }
    }

    private static boolean posix() {
        return FileSystems.getDefault().supportedFileAttributeViews().contains("posix");
    }

    /**
     * Refuses a cache folder that another user could change (not owned by this user, or
     * writable by its group or others): a library there could be replaced under this JVM.
     */
    private static void requirePrivate(Path folder) throws IOException {
        if (!posix()) {
            return;  // Windows: the folder inherits the user's private profile folder's ACL
        }
        PosixFileAttributes attributes = Files.readAttributes(folder, PosixFileAttributes.class,
                LinkOption.NOFOLLOW_LINKS);
        Set<PosixFilePermission> permissions = attributes.permissions();
        String user = System.getProperty("user.name");
        if (!attributes.isDirectory() || !attributes.owner().getName().equals(user)
                || permissions.contains(PosixFilePermission.GROUP_WRITE)
                || permissions.contains(PosixFilePermission.OTHERS_WRITE)) {
            throw new IOException(folder + ": not a folder private to " + user + " (owner "
                    + attributes.owner().getName() + ", "
                    + PosixFilePermissions.toString(permissions) + ")");
        }
    }

    /** Makes folder (private to the user where the system has POSIX permissions). */
    private static void makePrivateFolder(Path folder) throws IOException {
        if (posix()) {
            Files.createDirectories(folder.getParent());
            try {
                Files.createDirectory(folder, PosixFilePermissions.asFileAttribute(
                        PosixFilePermissions.fromString("rwx------")));
            } catch (FileAlreadyExistsException e) {
                // Made by another JVM at the same time, or earlier: checked below.
            }
        } else {
            Files.createDirectories(folder);
        }
        requirePrivate(folder);
    }

    /**
     * Puts the image at folder/name. The file is written under a unique name and renamed into
     * place, so that a JVM never loads a half-written copy; a copy that another JVM has loaded
     * (which cannot be replaced on Windows) is left alone when it is complete.
     */
    private static void putInCache(byte[] image, Path folder, String name) throws IOException {
        makePrivateFolder(folder);
        Path file = folder.resolve(name);
        Path part = Files.createTempFile(folder, name + "-", ".part");
        try {
            Files.write(part, image);
            try {
                Files.move(part, file, StandardCopyOption.ATOMIC_MOVE,
                        StandardCopyOption.REPLACE_EXISTING);
            } catch (AtomicMoveNotSupportedException e) {
                Files.move(part, file, StandardCopyOption.REPLACE_EXISTING);
            } catch (IOException e) {
                if (!matches(file.toFile(), crcOf(image), image.length)) {
                    throw e;
                }
            }
        } finally {
            Files.deleteIfExists(part);
        }
    }

    /**
     * Puts the image in its cache folder under root (as a packed copy is kept) unless a complete
     * copy is there already, and returns the file.
     */
    static Path extractToCache(byte[] image, Path root, String name) throws IOException {
        Path folder = root.resolve(cacheFolderName(crcOf(image)));
        if (!matches(folder.resolve(name).toFile(), crcOf(image), image.length)) {
            putInCache(image, folder, name);
        } else {
            requirePrivate(folder);
        }
        return folder.resolve(name);
    }
}
