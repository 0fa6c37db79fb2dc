#pragma once

// Every record conversion of the bridge (see bridge/records_box.h for how a native uses them),
// and the list of every record class cache.

#include <span>

#include "bridge/class_cache.h"
#include "bridge/records_access.h"
#include "bridge/records_box.h"
#include "bridge/records_ext.h"
#include "bridge/records_net.h"

// The class caches of every record class, for tests and diagnostics.
std::span<ClassCache* const> AllRecordCaches();
