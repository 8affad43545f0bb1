// Ring buffer of 32-bit samples that grows instead of ever becoming full.
#pragma once

#include <cstdint>

#include "engine/conv.h"

// Largest capacity, in samples: keeps both counters below 2^31 (see FifoPop).
constexpr uint32_t kFifoMaxCapacity = 1u << 30;

struct SampleFifo {
  float* data;          // capacity samples from ConvAlloc; null before the first growth
  uint32_t readCount;   // samples read and samples written, less the same multiple of capacity;
  uint32_t writeCount;  // positions in `data` are these counts modulo capacity
  uint32_t capacity;    // samples
  uint32_t minGrowth;   // samples: the least that a growth adds
};

// Samples held.
inline uint32_t FifoCount(const SampleFifo* fifo) { return fifo->writeCount - fifo->readCount; }

// Releases any array and starts over with `capacity` zero-filled samples, which is also the least
// growth.
ConvResult FifoCreate(SampleFifo* fifo, uint32_t capacity);
// Appends n samples, growing first when n + FifoCount would reach the capacity. On failure
// (kConvNoMemory, kConvTooLarge) nothing changes.
ConvResult FifoPush(SampleFifo* fifo, const float* samples, uint32_t n);
// Removes the n oldest samples into `samples`; n must not exceed FifoCount.
void FifoPop(SampleFifo* fifo, float* samples, uint32_t n);
// Empties the buffer; the array stays.
void FifoReset(SampleFifo* fifo);
// Adds max(n, minGrowth) samples of capacity, keeping what is held (moved to the array's start).
ConvResult FifoGrow(SampleFifo* fifo, uint32_t n);
// Releases the array and clears every field.
void FifoRelease(SampleFifo* fifo);
