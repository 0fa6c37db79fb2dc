package com.mavu;

/**
 * Run as its own JVM in a sanitizer build: loads the test library named by
 * {@code mavukey.leak.library}, whose native leaks {@code size} bytes, and also uses the box
 * API, so that the leak check at exit sees the leak below JVM frames and nothing of the JVM.
 */
public final class LeakProbe {
    private LeakProbe() {}

    static native void leak(int size);

    public static void main(String[] args) {
        StringBuffer text = new StringBuffer();
        ZyJavaApi.MavuKJniGetVersionString(text);
        System.out.println(text);
        if (args.length > 0) {
            System.load(System.getProperty("mavukey.leak.library"));
            leak(Integer.parseInt(args[0]));
        }
    }
}
