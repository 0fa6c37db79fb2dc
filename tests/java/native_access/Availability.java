import com.mavu.MavuKey;

/** Prints why the library cannot be used ("null" when it can), and then tries a native. */
public class Availability {
    public static void main(String[] args) {
        System.out.println("cause: " + MavuKey.unavailabilityCause());
        try {
            StringBuffer text = new StringBuffer();
            com.mavu.ZyJavaApi.MavuKJniGetVersionString(text);
            System.out.println("version: " + text);
        } catch (LinkageError e) {
            System.out.println("first use: " + e);
        }
    }
}
