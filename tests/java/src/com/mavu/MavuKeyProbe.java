package com.mavu;

/**
 * Run in a child JVM by MavuKeyTest: prints MavuKey's report, then lists port USB twice through
 * the box API (whether or not the runtime serves) and prints the results.
 */
public final class MavuKeyProbe {
    private MavuKeyProbe() {}

    public static void main(String[] args) {
        System.out.print(MavuKey.report());
        System.out.println("simulator: " + MavuKey.isSimulator());
        System.out.println("state file: " + MavuKey.simulatorStateFile());
        System.out.println("runtime library: " + MavuKey.runtimeLibrary());
        if (MavuKey.libraryPath() == null) {
            return;  // no library: no box call can be made
        }
        for (int i = 0; i < 2; ++i) {
            ZyJavaApi.ZYBBOXLIST list = new ZyJavaApi.ZYBBOXLIST();
            int bytes = ZyJavaApi.ZybListPort2(1, 0, "USB", list);
            System.out.println("USB: " + bytes + " bytes, " + (bytes == 0 ? 0 : list.cBox)
                    + " boxes, last error " + ZyJavaApi.ZybGetLastError());
        }
    }
}
