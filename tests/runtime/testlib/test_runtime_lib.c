/* A tiny box runtime library for the binding tests: a few operations, the others missing. */
#include <stdint.h>

#if defined(_WIN32)
#define EXPORT __declspec(dllexport)
#else
#define EXPORT __attribute__((visibility("default")))
#endif

static _Thread_local uint32_t lastError;

EXPORT uint32_t ZybGetLastError(void) { return lastError; }
EXPORT uint32_t ZybSetLastError(uint32_t code) {
    uint32_t previous = lastError;
    lastError = code;
    return previous;
}
EXPORT uint32_t ZybGetVersion2(uint32_t value) { return value + 0x10000u; }
EXPORT uint32_t ZybClose2(uint32_t h) {
    lastError = 77;
    return h == 1 ? 0u : 1u;
}
