#pragma once

// The scenario table of the JNI host (scenarios.cpp) and the natives it calls.

#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "vm.h"

namespace jnihost {

// The natives of the loaded library: the export list's Java_... names, each resolved in the
// library, and which of them the scenarios called.
class Natives {
  public:
    // A native of the list; stops the process when the name is not on it.
    virtual void* Find(const std::string& name) = 0;

  protected:
    ~Natives() = default;
};

// Runs every scenario, one line per result into out.
void RunScenarios(Natives& natives, std::ostream& out);

}  // namespace jnihost
