import com.mavu.ZyJavaApi;

/**
 * Prints the version text of the native library. Run it with nothing but mavukey.jar on the
 * class path; the jar finds its own copy of the library:
 *
 * <pre>java -cp mavukey.jar PrintVersion.java</pre>
 */
public class PrintVersion {
    public static void main(String[] args) {
        StringBuffer text = new StringBuffer();
        int length = ZyJavaApi.MavuKJniGetVersionString(text);
        System.out.println(text + " (" + length + " bytes)");
    }
}
