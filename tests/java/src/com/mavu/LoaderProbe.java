package com.mavu;

/** Run in a child JVM by LibraryLoaderTest: loads the library and prints where it came from. */
public final class LoaderProbe {
    private LoaderProbe() {}

    public static void main(String[] args) {
        String first = args.length > 0 ? args[0] : "api";
        try {
            // The class used first loads the library, whichever it is.
            if (first.equals("rmtpgm")) {
                new ZyJavaRmtPgm().GetLastError();
            } else if (first.equals("extended")) {
                ZyExtended.ZyxGetLastError();
            } else if (first.equals("mavukey")) {
                String cause = MavuKey.unavailabilityCause();
                if (cause != null) {
                    throw new UnsatisfiedLinkError(cause);
                }
            }
            StringBuffer sb = new StringBuffer();
            ZyJavaApi.MavuKJniGetVersionString(sb);
            System.out.println("loaded: " + sb + " from " + LibraryLoader.loadedFrom());
        } catch (UnsatisfiedLinkError e) {
            System.out.println("refused: " + e.getMessage());
        }
        if (args.length > 1) {
            // Later uses raise the same error again.
            try {
                ZyJavaApi.ZybGetLastError();
                System.out.println("again: loaded");
            } catch (LinkageError e) {
                System.out.println("again: " + e.getClass().getSimpleName());
            }
        }
    }
}
