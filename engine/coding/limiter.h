// Peak limiter: a look-ahead gain stage that keeps mixed-down samples under full scale before they
// are encoded. It measures the peak over a window of W frames (about 11.6 ms), derives the gain
// that keeps that peak under full scale, smooths the gain (fast down, seven times slower up) and
// applies it to the samples it has delayed by W - 32 frames, so the gain has fallen by the time a
// peak comes out.
#pragma once

#include <cstdint>

#include "engine/conv.h"
#include "engine/sample_fifo.h"

struct ConvLimiter {
  uint32_t channels;  // C, interleaved
  uint32_t window;    // W, frames: rate * 512 / 44100, rounded; 512 at 44.1 kHz, 557 at 48 kHz
  uint32_t blocks;    // B = W / 32 rounded up; the last block may cover fewer than 32 positions
  uint32_t position;  // p in [0, W): where the next frame enters the delay line; frames come out
                      // 32 positions further on, W - 32 frames after they entered
  float runningMax;   // largest |sample| over the peak table's window
  float* peaks;       // [B]: per run of 32 delay-line positions, the largest |sample| written
  uint32_t* order;    // [B], a ring: the finished blocks whose peak no later finished block
  uint32_t first;     // reaches, oldest first, so their peaks fall from first to last; the
  uint32_t kept;      // first is the largest of the window. first: its index in the ring.
  float* delay;       // [W][C]: the last W frames taken from the queue
  SampleFifo queue;   // samples waiting to enter the delay line; always keeps W frames back
  float power;        // smoothed square of the gain, 1.0 = unity
  float falling;      // smoothing coefficient while the gain falls: 99.9 % of a step in T seconds
  float rising;       // the same while it rises, in 7T seconds; T = (W - 32) / rate
  bool holdsInput;    // frames of real input are held (not only silence); decides whether an end
                      // of input has anything to drain
};

// Frames of window for an output rate; 0 when the rate is too low for a 32-frame look-ahead.
uint32_t ConvLimiterWindow(uint32_t rate);
// Bytes a limiter of `window` frames over `channels` holds at its largest, whatever the block
// sizes: the delay line, the peak table and its order, and at the end of input the queue and the
// block that take the drained frames.
uint64_t ConvLimiterStateBytes(uint32_t channels, uint32_t window);

// Sizes, allocates and clears a limiter for `channels` at `rate` frames per second. On failure
// nothing is held: kConvRefused when the rate is below about 2.8 kHz (the window would not reach
// past the 32-frame read offset), kConvTooLarge when its state would pass kConvMaxStateBytes
// (rates above about 30 MHz at 8 channels), kConvNoMemory.
ConvResult ConvLimiterOpen(ConvLimiter* lim, uint32_t channels, uint32_t rate);
// Back to the state after opening: silence in the delay line, empty queue, unity gain.
void ConvLimiterClear(ConvLimiter* lim);
// Releases everything; safe on a limiter that was never opened.
void ConvLimiterClose(ConvLimiter* lim);

// Frames of silence that follow the input when the stream ends: the W - 32 of look-ahead plus the
// W frames the limiter always keeps back, so every held frame of real input comes out.
uint32_t ConvLimiterTail(const ConvLimiter* lim);
// Whether a run of `frames` with `endOfInput` drains: only when there is real input to flush.
bool ConvLimiterDrains(const ConvLimiter* lim, uint32_t frames, bool endOfInput);
// Frames that ConvLimiterRun will emit for `frames` more frames (and a drain when it drains).
uint64_t ConvLimiterPredict(const ConvLimiter* lim, uint32_t frames, bool endOfInput);

// Takes `frames` interleaved frames from `samples` and writes the frames it emits back to the
// start of `samples`, returning how many. With `drain`, `samples` must have room for frames +
// ConvLimiterTail frames: that much silence is appended to the input. A failure (the queue could
// not grow) leaves the limiter as it was, with *emitted 0.
ConvResult ConvLimiterRun(ConvLimiter* lim, float* samples, uint32_t frames, bool drain,
                          uint32_t* emitted);

// The steps of the gain, each defined in long double and rounded to float once (computed in double
// where that gives the same float): the target gain 1 / (peak + 0.005), never above 1, with the
// sum in long double; one step of smoothing, (1 - coef) power + coef target^2; the gain, the root
// of the power.
float ConvLimiterTarget(float peak);
float ConvLimiterStep(float power, float target, float coef);
float ConvLimiterRoot(float power);

// Input gain for a level preset: 1 -> 1.0, 2 -> 0.8, 3 -> 0.65, 4 -> 0.6, 5 -> 0.55, else 0.5.
float ConvLevelPresetGain(uint32_t levelPreset);

struct ConvState;

// The limiter as the post stage of a handle (state->limiter, output channels and rate).
// Init also sets the input gain from the level preset; results as ConvLimiterOpen.
ConvResult ConvLimiterInit(ConvState* state);
void ConvLimiterReset(ConvState* state);
void ConvLimiterFree(ConvState* state);
// Slot 13, in place (source and destination are the same block). At the end of input that has
// anything to drain, the block grows by ConvLimiterTail frames first.
ConvResult Limit(ConvState* state, ConvBuffer* source, ConvBuffer* destination);
// The post-stage count: what Limit will emit when `in` more frames arrive.
ConvResult ConvLimiterFrames(ConvState* state, uint32_t in, uint8_t endOfInput, uint64_t* frames);
// Frames of silence the limiter puts before the input: its look-ahead, W - 32.
uint32_t ConvLimiterDelay(const ConvState* state);
