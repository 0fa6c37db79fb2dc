package com.mavu;

import java.io.IOException;
import java.io.InputStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardCopyOption;
import java.util.ArrayList;
import java.util.List;

/**
 * Loads the native library {@code mavuKJni64} once per class loader, from the first of:
 *
 * <ol>
 *   <li>the full path in the system property {@code com.mavu.library}, when it is set (then
 *       nothing else is tried: an explicit choice is never replaced by another library);
 *   <li>{@code System.loadLibrary("mavuKJni64")}, that is {@code java.library.path};
 *   <li>the copy packed in this jar under {@code native/<os>-<arch>/}, extracted to a new
 *       private temporary file in the folder named by {@code com.mavu.tmpdir} (default
 *       {@code java.io.tmpdir}), loaded and deleted again.
 * </ol>
 *
 * <p>After loading, the library's version text must equal the one this jar was built with.
 * Any failure raises one {@link UnsatisfiedLinkError} naming every place tried with the cause
 * the system gave (or, for a refused version, both texts). The class that was being initialised
 * then stays unusable: the virtual machine answers later uses with NoClassDefFoundError.
 */
final class LibraryLoader {
    static final String LIBRARY = "mavuKJni64";
    static final String PROPERTY_PATH = "com.mavu.library";
    static final String PROPERTY_TMPDIR = "com.mavu.tmpdir";

    private static boolean loaded;
    private static boolean checking;
    private static String failure;
    private static String loadedFrom;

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
        String where = loadFirst(tried);
        if (where == null) {
            failure = LIBRARY + ": cannot load the native library; tried " + String.join("; ", tried);
            throw new UnsatisfiedLinkError(failure);
        }
        checking = true;
        try {
            StringBuffer sb = new StringBuffer();
            ZyJavaApi.MavuKJniGetVersionString(sb);
            String mismatch = versionMismatch(where, sb.toString(), BuildInfo.VERSION_TEXT);
            if (mismatch != null) {
                failure = mismatch;
                throw new UnsatisfiedLinkError(failure);
            }
            loaded = true;
            loadedFrom = where;
        } finally {
            checking = false;
        }
    }

    /** Where the library was loaded from, or null before it was loaded. */
    static synchronized String loadedFrom() {
        return loadedFrom;
    }

    /** The refusal text when the library's version differs from the jar's, else null. */
    static String versionMismatch(String where, String library, String jar) {
        if (library.equals(jar)) {
            return null;
        }
        return LIBRARY + ": the library " + where + " reports \"" + library
                + "\" but this jar was built for \"" + jar + "\"";
    }

    /** The platform folder of the packed copy, e.g. "linux-x86_64". */
    static String platformFolder() {
        String os = System.getProperty("os.name", "").toLowerCase();
        String arch = System.getProperty("os.arch", "");
        if (os.startsWith("linux")) {
            os = "linux";
        } else if (os.startsWith("windows")) {
            os = "windows";
        } else if (os.startsWith("mac")) {
            os = "macos";
        }
        if (arch.equals("amd64") || arch.equals("x86_64")) {
            arch = "x86_64";
        }
        return os + "-" + arch;
    }

    /** Tries each place in turn; returns where the library came from, or null. */
    private static String loadFirst(List<String> tried) {
        String path = System.getProperty(PROPERTY_PATH);
        if (path != null && !path.isEmpty()) {
            try {
                System.load(path);
                return path;
            } catch (UnsatisfiedLinkError | SecurityException e) {
                tried.add("property " + PROPERTY_PATH + "=" + path + " (" + e.getMessage() + ")");
                return null;
            }
        }
        try {
            System.loadLibrary(LIBRARY);
            return "lib" + LIBRARY + " from java.library.path";
        } catch (UnsatisfiedLinkError | SecurityException e) {
            tried.add("java.library.path=" + System.getProperty("java.library.path") + " ("
                    + e.getMessage() + ")");
        }
        String resource = "/native/" + platformFolder() + "/" + System.mapLibraryName(LIBRARY);
        try {
            return loadPackedCopy(resource);
        } catch (IOException | UnsatisfiedLinkError | SecurityException e) {
            tried.add("the copy packed in the jar at " + resource + " (" + e.getMessage() + ")");
            return null;
        }
    }

    private static String loadPackedCopy(String resource) throws IOException {
        try (InputStream in = LibraryLoader.class.getResourceAsStream(resource)) {
            if (in == null) {
                throw new IOException("not in the jar");
            }
            Path dir = Paths.get(System.getProperty(PROPERTY_TMPDIR,
                    System.getProperty("java.io.tmpdir")));
            // A new file with a unique name, readable only by this user, so that several JVMs
            // starting at once never load each other's half-written copy.
            Path copy = Files.createTempFile(dir, "lib" + LIBRARY + "-", ".so");
            try {
                Files.copy(in, copy, StandardCopyOption.REPLACE_EXISTING);
                try {
                    System.load(copy.toAbsolutePath().toString());
                } catch (UnsatisfiedLinkError e) {
                    throw new UnsatisfiedLinkError("extracted to " + copy + ": " + e.getMessage()
                            + "; if " + dir + " forbids running code, set " + PROPERTY_TMPDIR
                            + " to another folder");
                }
                return "packed in the jar (" + resource + ")";
            } finally {
                // The loaded image stays mapped; the file is not needed any more.
                Files.deleteIfExists(copy);
            }
        }
    }
}
