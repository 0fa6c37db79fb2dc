package com.mavu;

import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.nio.file.AtomicMoveNotSupportedException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardCopyOption;
import java.security.MessageDigest;
import java.security.NoSuchAlgorithmException;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;

/**
 * Loads the native library {@code mavuKJni64} once per class loader, from the first of:
 *
 * <ol>
 *   <li>the full path in the system property {@code com.mavu.library}, when it is set (then
 *       nothing else is tried: an explicit choice is never replaced by another library);
 *   <li>the copy packed in this jar under {@code native/<os>-<arch>/} (os.name and os.arch:
 *       {@code linux-x86_64/libmavuKJni64.so}, {@code windows-x86_64/mavuKJni64.dll}). On Linux
 *       it is extracted to a new private temporary file in the folder named by
 *       {@code com.mavu.tmpdir} (default {@code java.io.tmpdir}), loaded and deleted again (the
 *       loaded image stays mapped). On Windows a loaded DLL cannot be deleted: it is extracted
 *       once into a per-user cache folder named by the library's hash ({@code com.mavu.tmpdir},
 *       else {@code %LOCALAPPDATA%}, under {@code mavukey\native-<hash>}) and kept there;
 *   <li>{@code java.library.path}: the first folder that holds the library's file.
 * </ol>
 *
 * <p>After loading, the library's version text must equal the one this jar was built with.
 * Any failure raises one {@link UnsatisfiedLinkError} naming every file or folder tried with the
 * cause the system gave (or, for a refused version, the file and both texts). The class that was
 * being initialised then stays unusable: the virtual machine answers later uses with
 * NoClassDefFoundError.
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
        /** Whether the extracted file was deleted after loading. */
        final boolean deleted;

        Origin(String how, String file, String resource, boolean deleted) {
            this.how = how;
            this.file = file;
            this.resource = resource;
            this.deleted = deleted;
        }

        @Override
        public String toString() {
            switch (how) {
                case "jar":
                    return "packed in the jar (" + resource + "), extracted to " + file
                            + (deleted ? " (deleted after loading)" : " (kept in the cache)");
                case "java.library.path":
                    return file + " (from java.library.path)";
                default:
                    return file + " (from " + PROPERTY_PATH + ")";
            }
        }
    }

    /** The runtime settings seen when the library was loaded (what JNI_OnLoad read). */
    static final class RuntimeSettings {
        final String runtimeProperty;
        final String simFileProperty;
        final String runtimeEnvironment;
        final String simFileEnvironment;

        RuntimeSettings(String runtimeProperty, String simFileProperty, String runtimeEnvironment,
                String simFileEnvironment) {
            this.runtimeProperty = runtimeProperty;
            this.simFileProperty = simFileProperty;
            this.runtimeEnvironment = runtimeEnvironment;
            this.simFileEnvironment = simFileEnvironment;
        }

        static RuntimeSettings now() {
            return new RuntimeSettings(System.getProperty(PROPERTY_RUNTIME),
                    System.getProperty(PROPERTY_SIMFILE), System.getenv("MAVUKEY_RUNTIME"),
                    System.getenv("MAVUKEY_SIM_FILE"));
        }
    }

    private static boolean loaded;
    private static boolean checking;
    private static String failure;
    private static Origin origin;
    private static String version;
    private static RuntimeSettings settings;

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
        RuntimeSettings seen = RuntimeSettings.now();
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
            if (mismatch != null) {
                failure = mismatch;
                throw new UnsatisfiedLinkError(failure);
            }
            loaded = true;
            origin = where;
            version = sb.toString();
            settings = seen;
        } finally {
            checking = false;
        }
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

    static synchronized RuntimeSettings settings() {
        return settings;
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
                return new Origin(PROPERTY_PATH, file, null, false);
            } catch (UnsatisfiedLinkError | SecurityException e) {
                tried.add("property " + PROPERTY_PATH + "=" + path + " (" + e.getMessage() + ")");
                return null;
            }
        }
        String platform = platformFolder();
        String resource = "/native/" + platform + "/" + fileName(platform);
        try {
            return loadPackedCopy(resource, platform.startsWith("windows-"));
        } catch (IOException | UnsatisfiedLinkError | SecurityException e) {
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
                return new Origin("java.library.path", file.getPath(), null, false);
            } catch (UnsatisfiedLinkError | SecurityException e) {
                tried.add(file + " from java.library.path (" + e.getMessage() + ")");
            }
        }
        if (!found) {
            tried.add("java.library.path=" + libraryPath + " (no " + name + " in any of its folders)");
        }
        return null;
    }

    private static Path extractionFolder() {
        return Paths.get(System.getProperty(PROPERTY_TMPDIR, System.getProperty("java.io.tmpdir")));
    }

    private static Origin loadPackedCopy(String resource, boolean keep) throws IOException {
        byte[] image;
        try (InputStream in = LibraryLoader.class.getResourceAsStream(resource)) {
            if (in == null) {
                throw new IOException("not in the jar");
            }
            image = in.readAllBytes();
        }
        if (keep) {
            Path file = extractToCache(image, cacheRoot(), fileName("windows-x86_64"));
            loadExtracted(file, file.getParent());
            return new Origin("jar", file.toString(), resource, false);
        }
        Path dir = extractionFolder();
        // A new file with a unique name, readable only by this user, so that several JVMs
        // starting at once never load each other's half-written copy.
        Path copy = Files.createTempFile(dir, "lib" + LIBRARY + "-", ".so");
        try {
            Files.write(copy, image);
            loadExtracted(copy, dir);
            return new Origin("jar", copy.toAbsolutePath().toString(), resource, true);
        } finally {
            // The loaded image stays mapped; the file is not needed any more.
            Files.deleteIfExists(copy);
        }
    }

    private static void loadExtracted(Path file, Path dir) {
        try {
            System.load(file.toAbsolutePath().toString());
        } catch (UnsatisfiedLinkError e) {
            throw new UnsatisfiedLinkError("extracted to " + file + ": " + e.getMessage() + "; if "
                    + dir + " forbids running code, set " + PROPERTY_TMPDIR + " to another folder");
        }
    }

    /** The per-user folder under which extracted libraries are kept (Windows). */
    static Path cacheRoot() {
        String chosen = System.getProperty(PROPERTY_TMPDIR);
        if (chosen != null && !chosen.isEmpty()) {
            return Paths.get(chosen);
        }
        String local = System.getenv("LOCALAPPDATA");
        if (local != null && !local.isEmpty()) {
            return Paths.get(local, "mavukey");
        }
        return Paths.get(System.getProperty("user.home"), ".cache", "mavukey");
    }

    /** The first 16 hexadecimal digits of the SHA-256 of the image. */
    static String hashOf(byte[] image) {
        try {
            byte[] digest = MessageDigest.getInstance("SHA-256").digest(image);
            StringBuilder text = new StringBuilder();
            for (int i = 0; i < 8; ++i) {
                text.append(String.format("%02x", digest[i] & 0xFF));
            }
            return text.toString();
        } catch (NoSuchAlgorithmException e) {
            throw new IllegalStateException("SHA-256 missing", e);
        }
    }

    /**
     * Puts the image at root/native-HASH/name, unless a file with exactly that content is there
     * already, and returns that file. The file is never replaced once complete: it is written
     * under a unique name and moved into place, so that a JVM never loads a half-written copy
     * and a copy that another JVM has loaded (and so cannot be deleted on Windows) stays
     * untouched. A file of the same name with other content (damaged) is replaced.
     */
    static Path extractToCache(byte[] image, Path root, String name) throws IOException {
        Path folder = root.resolve("native-" + hashOf(image));
        Files.createDirectories(folder);
        Path file = folder.resolve(name);
        if (Files.isRegularFile(file) && Arrays.equals(Files.readAllBytes(file), image)) {
            return file;
        }
        Path part = Files.createTempFile(folder, name + "-", ".part");
        try {
            Files.write(part, image);
            try {
                Files.move(part, file, StandardCopyOption.ATOMIC_MOVE,
                        StandardCopyOption.REPLACE_EXISTING);
            } catch (AtomicMoveNotSupportedException e) {
                Files.move(part, file, StandardCopyOption.REPLACE_EXISTING);
            } catch (IOException e) {
                // Another JVM has the file open (loaded) on Windows: use it if it is complete.
                if (!(Files.isRegularFile(file)
                            && Arrays.equals(Files.readAllBytes(file), image))) {
                    throw e;
                }
            }
        } finally {
            Files.deleteIfExists(part);
        }
        return file;
    }
}
