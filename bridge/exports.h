#pragma once

// The plain exports of the library (C calling convention, no JNI environment), besides
// JNI_OnLoad and JNI_OnUnload which jni.h declares.

#include <jni.h>

extern "C" {
// "Version 6.50b of January 30, 2019": a process-wide zero-terminated text that never changes.
JNIEXPORT const char* mavuKJni_version_string();
JNIEXPORT int mavuKJni_version_major_6();   // 6
JNIEXPORT int mavuKJni_version_minor_50();  // 50
JNIEXPORT int mavuKJni_version_final_2();   // 2
}
