/* A native that leaks on purpose, for the check that LeakSanitizer sees a leak of a native
 * called from Java (built only with the tests, loaded only by com.mavu.LeakProbe). */
#include <jni.h>
#include <stdlib.h>
#include <string.h>

static void* volatile kept;

/* Not static and not inlined, so that the report names it as the allocating frame. */
__attribute__((noinline)) void leak_on_purpose(size_t size) {
    char* block = malloc(size);
    if (block != NULL) {
        memset(block, 0x5A, size);
    }
    kept = block;
    kept = NULL; /* the only pointer is gone */
}

JNIEXPORT void JNICALL Java_com_mavu_LeakProbe_leak(JNIEnv* env, jclass cls, jint size) {
    (void)env;
    (void)cls;
    leak_on_purpose((size_t)size);
}
