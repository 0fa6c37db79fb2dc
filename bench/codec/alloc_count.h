// Count of heap allocations made through operator new in this program, for showing that a
// stretch of code allocates nothing.
#ifndef MAVUKEY_BENCH_CODEC_ALLOC_COUNT_H
#define MAVUKEY_BENCH_CODEC_ALLOC_COUNT_H

#include <cstdint>

std::uint64_t HeapAllocations();

#endif  // MAVUKEY_BENCH_CODEC_ALLOC_COUNT_H
