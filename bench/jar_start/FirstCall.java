/**
 * Run by bench/jar_start/jar_start.sh in a fresh JVM: prints the time, in microseconds, of the
 * first native call (which loads the library) as seen by the program.
 */
public final class FirstCall {
    private FirstCall() {}

    public static void main(String[] args) {
        long start = System.nanoTime();
        StringBuffer sb = new StringBuffer();
        com.mavu.ZyJavaApi.MavuKJniGetVersionString(sb);
        long end = System.nanoTime();
        if (sb.length() == 0) {
            throw new IllegalStateException("no version text");
        }
        System.out.println((end - start) / 1000);
    }
}
