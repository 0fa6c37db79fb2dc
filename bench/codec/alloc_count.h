#pragma once

// Count of heap allocations made through operator new in this program, for showing that a
// stretch of code allocates nothing.

#include <cstdint>

std::uint64_t HeapAllocations();
