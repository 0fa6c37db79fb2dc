package com.mavu;

/** Run in a child JVM by LibraryLoaderTest: loads the library and prints where it came from. */
public final class LoaderProbe {
    private LoaderProbe() {}

    public static void main(String[] args) {
        try {
            StringBuffer sb = new StringBuffer();
            ZyJavaApi.MavuKJniGetVersionString(sb);
            System.out.println("loaded: " + sb + " from " + LibraryLoader.loadedFrom());
        } catch (UnsatisfiedLinkError e) {
            System.out.println("refused: " + e.getMessage());
        }
    }
}
