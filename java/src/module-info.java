/**
 * The MavuKey box API: the natives of the library {@code mavuKJni64} in their C shape
 * ({@code com.mavu}) and an idiomatic layer over them ({@code com.mavu.key}).
 *
 * <p>The library is loaded with {@code System.load}, a restricted method: on the module path
 * start java with {@code --enable-native-access=com.mavu}, on the class path with
 * {@code --enable-native-access=ALL-UNNAMED} (an executable jar's manifest grants it already).
 */
module com.mavu {
    exports com.mavu;
    exports com.mavu.key;
}
