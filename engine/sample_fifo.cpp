#include "engine/sample_fifo.h"

#include <cstring>

namespace {

// Copies n samples between the ring and a flat array, starting at ring position `at` and wrapping
// to position 0 at the end of the ring.
void CopyOut(const SampleFifo* fifo, uint32_t at, float* samples, uint32_t n) {
  const uint32_t first = n < fifo->capacity - at ? n : fifo->capacity - at;
  std::memcpy(samples, fifo->data + at, first * sizeof(float));
  std::memcpy(samples + first, fifo->data, (n - first) * sizeof(float));
}

void CopyIn(SampleFifo* fifo, uint32_t at, const float* samples, uint32_t n) {
  const uint32_t first = n < fifo->capacity - at ? n : fifo->capacity - at;
  std::memcpy(fifo->data + at, samples, first * sizeof(float));
  std::memcpy(fifo->data, samples + first, (n - first) * sizeof(float));
}

}  // namespace

ConvResult FifoCreate(SampleFifo* fifo, uint32_t capacity) {
  if (capacity > kFifoMaxCapacity) return kConvTooLarge;
  float* data = static_cast<float*>(ConvAlloc(capacity, sizeof(float)));
  if (!data) return kConvNoMemory;
  std::memset(data, 0, capacity * sizeof(float));
  FifoRelease(fifo);
  fifo->data = data;
  fifo->capacity = capacity;
  fifo->minGrowth = capacity;
  return kConvOk;
}

ConvResult FifoPush(SampleFifo* fifo, const float* samples, uint32_t n) {
  if (static_cast<uint64_t>(n) + FifoCount(fifo) >= fifo->capacity) {
    const ConvResult grown = FifoGrow(fifo, n);
    if (grown != kConvOk) return grown;
  }
  if (n == 0) return kConvOk;
  CopyIn(fifo, fifo->writeCount % fifo->capacity, samples, n);
  fifo->writeCount += n;
  return kConvOk;
}

void FifoPop(SampleFifo* fifo, float* samples, uint32_t n) {
  if (n == 0) return;
  CopyOut(fifo, fifo->readCount % fifo->capacity, samples, n);
  fifo->readCount += n;
  // Taking the same multiple of the capacity from both counts keeps every position and the count,
  // and keeps the counts from wrapping at 2^32, where positions modulo a capacity that does not
  // divide 2^32 would jump.
  if (fifo->readCount >= fifo->capacity) {
    fifo->readCount -= fifo->capacity;
    fifo->writeCount -= fifo->capacity;
  }
}

void FifoReset(SampleFifo* fifo) {
  fifo->readCount = 0;
  fifo->writeCount = 0;
}

ConvResult FifoGrow(SampleFifo* fifo, uint32_t n) {
  const uint64_t capacity = static_cast<uint64_t>(fifo->capacity) + (n > fifo->minGrowth ? n : fifo->minGrowth);
  if (capacity > kFifoMaxCapacity) return kConvTooLarge;
  float* data = static_cast<float*>(ConvAlloc(capacity, sizeof(float)));
  if (!data) return kConvNoMemory;
  const uint32_t held = FifoCount(fifo);
  if (fifo->data) {
    FifoPop(fifo, data, held);
    ConvFree(fifo->data);
  }
  fifo->data = data;
  fifo->readCount = 0;
  fifo->writeCount = held;
  fifo->capacity = static_cast<uint32_t>(capacity);
  return kConvOk;
}

void FifoRelease(SampleFifo* fifo) {
  ConvFree(fifo->data);
  *fifo = SampleFifo{};
}
