#pragma once

// Hands the Java system properties that choose the box runtime (com.mavu.runtime,
// com.mavu.simfile) to the runtime binding when the JVM loads the library, before any native
// runs. See runtime/runtime_choice.h for what they choose and how they rank against the
// environment.

#include <jni.h>

// Reads the properties through System.getProperty. Never fails the load: a property that
// cannot be read (a security manager's refusal, no memory) counts as not set, and the
// exception it raised is cleared, so that nothing is left pending for the loader.
void HandRuntimePropertiesToTheBinding(JavaVM* vm) noexcept;
