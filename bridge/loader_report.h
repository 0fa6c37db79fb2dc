#pragma once

// Tells the Java loader, while the JVM loads the library, what the library itself decided: the
// identifier of the sources it was built from and the box runtime that serves its natives (the
// runtime layer's one decision, runtime/runtime_choice.h), with why that runtime cannot serve
// when it cannot. The loader refuses a library of another build by that identifier, and
// MavuKey reports the runtime from it instead of reading the settings again.
//
// It calls the private static method com.mavu.LibraryLoader.libraryLoaded, found through the
// class loader that is loading the library. A host without that class (a program that loads
// the library some other way) is told nothing; nothing fails the load, and no exception is
// left pending.

#include <jni.h>

void ReportToTheLoader(JavaVM* vm) noexcept;
