/*
 * Manages sample blocks reached through a separately allocated holder cell. Creating and growing
 * change the descriptor only once their allocations have succeeded, so a failure leaves the old
 * block usable. The channel count is not stored, so callers must pass the same one each time.
 */
#include "engine/buffers.h"

#include <cstring>

ConvResult ConvBufferCreate(ConvBuffer* buffer, uint32_t frames, uint32_t channels) {
  if (!ConvBlockFits(frames, channels)) return kConvTooLarge;
  void** holder = static_cast<void**>(ConvAlloc(1, sizeof(void*)));
  void* samples = holder ? ConvAlloc(static_cast<size_t>(frames) * channels, sizeof(float)) : nullptr;
  if (!samples) {
    ConvFree(holder);
    return kConvNoMemory;
  }
  // The old block goes only now, when both new allocations exist.
  ConvBufferRelease(buffer);
  *holder = samples;
  buffer->holder = holder;
  buffer->capacity = frames;
  ConvBufferClear(buffer, channels);
  return kConvOk;
}

ConvResult ConvBufferGrow(ConvBuffer* buffer, uint32_t frames, uint32_t channels) {
  if (!buffer->holder) return ConvBufferCreate(buffer, frames, channels);
  if (buffer->capacity >= frames) return kConvOk;
  if (!ConvBlockFits(frames, channels)) return kConvTooLarge;
  // The old size given is the frames held, not the capacity.
  void* grown = ConvResize(*buffer->holder, static_cast<size_t>(buffer->frames) * channels,
                           static_cast<size_t>(frames) * channels, sizeof(float));
  if (!grown) return kConvNoMemory;
  *buffer->holder = grown;
  buffer->capacity = frames;
  return kConvOk;
}

void ConvBufferRelease(ConvBuffer* buffer) {
  // The array's address lives in the holder, so the array must be freed first.
  if (buffer->holder) ConvFree(*buffer->holder);
  ConvFree(buffer->holder);
  *buffer = ConvBuffer{};
}

void ConvBufferClear(ConvBuffer* buffer, uint32_t channels) {
  // Covers the full capacity, so capacity and holder must already be set.
  std::memset(ConvSamples(buffer), 0, static_cast<size_t>(buffer->capacity) * channels * sizeof(float));
  buffer->frames = 0;
}
