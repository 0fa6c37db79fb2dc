#pragma once

/* The machine-dependent part of the JNI declarations for 64-bit Windows, as the JNI
   specification defines it and a Windows JDK 17 uses it: exported functions are
   __declspec(dllexport), calls use the __stdcall convention (the one convention of x64),
   jint is a 32-bit int and jlong a 64-bit long long (long is 32 bits on Windows). The JDK's
   jni.h includes this header; the Windows build puts this folder before the JDK's. */

#define JNIEXPORT __declspec(dllexport)
#define JNIIMPORT __declspec(dllimport)
#define JNICALL __stdcall

typedef int jint;
typedef long long jlong;
typedef signed char jbyte;
