// The up-mix's lifecycle, its count, the one-channel copy and the copy by position.
#include "engine/mix/upmix.h"

#include <cstring>
#include <initializer_list>
#include <limits>

#include "engine/buffers.h"
#include "engine/conv_state.h"
#include "engine/dispatch.h"
#include "engine/mix/mix_block.h"
#include "engine/mix/modes.h"
#include "engine/numeric/numeric.h"

namespace {

constexpr uint32_t kQueueSamples = 1024;  // the queue's first capacity and least growth
constexpr float kCutoff = 200.0f;

bool KnownLayout(uint32_t mask) {
  SpeakerTable probe;
  for (int32_t& entry : probe) entry = -2;  // no layout writes -2
  ConvSpeakerTable(mask, probe);
  return probe[0] != -2;
}

template <typename T>
T* Take(size_t count, bool* failed) {
  // At least one element, so that an empty table still has an address and a failure is a failure.
  T* block = static_cast<T*>(ConvAlloc(count > 0 ? count : 1, sizeof(T)));
  if (!block) *failed = true;
  return block;
}

void DesignFilters(ConvUpmixState& up, uint32_t channels, uint32_t rate) {
  for (uint32_t i = 0; i < channels; ++i) ConvHighPassInit(&up.highPass[i], rate, static_cast<uint32_t>(kCutoff));
}

// The outputs each row of the panning table reaches, for the block completion to leave out the
// weights of 0.
void ListNonzeroWeights(ConvUpmixState& up, uint32_t out) {
  for (uint32_t k = 0; k < kUpmixDirections; ++k) {
    uint8_t* used = up.panUsed + k * (out + 1);
    used[0] = 0;
    for (uint32_t j = 0; j < out; ++j) {
      if (up.panTable[k * out + j] != 0.0f) used[++used[0]] = static_cast<uint8_t>(j);
    }
  }
}

// The panning table as the block completion's lanes take it (upmix_steer.cpp), with the bounds
// that tell whether a block's sums stay normal floats.
void ListLaneWeights(ConvUpmixState& up, uint32_t out) {
  double least = std::numeric_limits<double>::infinity(), sums[kUpmixWeightLanes] = {};
  up.lanesSigned = 0;
  for (uint32_t k = 0; k < kUpmixDirections; ++k) {
    double* lanes = up.laneWeights + k * kUpmixWeightLanes;
    for (uint32_t j = 0; j < kUpmixWeightLanes; ++j) {
      const double w = j < out ? up.panTable[k * out + j] : j == out ? up.rowSum[k] : 0.0;
      lanes[j] = w;
      if (w < 0.0) up.lanesSigned = 1;
      if (w > 0.0 && w < least) least = w;
      sums[j] += w;
    }
  }
  up.weightLeast = least;
  up.weightMost = 0.0;
  for (const double sum : sums) up.weightMost = sum > up.weightMost ? sum : up.weightMost;
}

// The steering at rest: no gains, no histogram, nothing analysed or queued, silent delay lines,
// and the mixer holding the passive matrix.
void Rest(ConvState* state) {
  ConvUpmixState& up = state->upmix;
  const uint32_t in = state->inFormat.channels, out = state->outFormat.channels;
  FifoReset(&up.queue);
  up.draining = 0;
  up.writePos = up.analysed = 0;
  up.ping = 0;
  up.energy = 0.0f;
  std::memset(up.gains, 0, sizeof(float) * 2 * out);
  std::memset(up.histogram, 0, sizeof(float) * kUpmixDirections);
  std::memset(up.blockBuffer, 0, sizeof(float) * up.blockCapacity);
  std::memset(up.delayLines, 0, sizeof(float) * up.surroundCount * static_cast<uint32_t>(up.delayLength));
  std::memcpy(up.currentMatrix, up.staticMatrix, sizeof(float) * in * out);
  ConvMatrixTranspose(&up.mixer, up.currentMatrix);
  // The analysis buffer is made anew by the next count.
  ConvFree(up.analysisBuffer);
  up.analysisBuffer = nullptr;
  up.analysisCapacity = 0;
}

// Frames the steered run over `in` more frames writes (without end of input): whole blocks, from
// the first block whose end lies past the pre-roll.
uint64_t BlocksDue(const ConvUpmixState& up, uint32_t in) {
  const uint64_t length = static_cast<uint64_t>(up.blockLength);
  const uint64_t after = up.analysed + in;
  if (after < static_cast<uint64_t>(up.preroll)) return 0;
  const uint64_t done = up.analysed / length, warm = static_cast<uint64_t>(up.preroll) / length;
  return (after / length - (done > warm ? done : warm)) * length;
}

}  // namespace

ConvResult ConvUpmixInit(ConvState* state) {
  ConvUpmixState& up = state->upmix;
  const ConvFormat& inFormat = state->inFormat;
  const ConvFormat& outFormat = state->outFormat;
  const uint32_t in = inFormat.channels, out = outFormat.channels;
  const ConvModeRow& mode = *state->mixMode;
  const uint32_t rate = state->mixRate;
  up = ConvUpmixState{};
  // An unknown mask maps every position to channel 0: a copy or a steered mix would write every
  // input over output 0.
  if (ConvMixFormOf(mode, in).knownLayouts &&
      (!KnownLayout(inFormat.channelMask) || !KnownLayout(outFormat.channelMask))) {
    state->refusal = kConvReasonUnknownLayout;
    return kConvRefused;
  }
  for (int32_t& entry : up.inputPositions) entry = 0;
  for (int32_t& entry : up.outputPositions) entry = 0;
  ConvSpeakerTable(inFormat.channelMask, up.inputPositions);
  ConvSpeakerTable(outFormat.channelMask, up.outputPositions);

  // The steering's sizes at this rate, each a single-precision constant times the rate, truncated.
  const int64_t perBlock = static_cast<int64_t>(static_cast<double>(0.002f) * rate);
  up.blockLength = static_cast<int32_t>(4 * (perBlock / 4) + 4);
  up.surroundCount = ConvChannelCount(outFormat.channelMask & ~0xFu);
  const int64_t delayLength = 1 + static_cast<int64_t>(static_cast<double>(0.022100002f) * rate);
  // Gain smoothing per block: 99.9 % of a step in 2 ms rising, in 66 ms falling.
  up.attack = static_cast<float>(1.0 - ConvPow(0.001f, 1.0 / (static_cast<double>(0.002f) * rate)));
  up.release = static_cast<float>(1.0 - ConvPow(0.001f, 1.0 / (static_cast<double>(0.066f) * rate)));
  // The pre-roll: as many frames as the gain takes to rise (1 / attack blocks), in whole groups
  // of four.
  const double rise = (1.0 / up.attack) * up.blockLength;
  if (!(rise < kConvMaxBlockSamples) || static_cast<uint64_t>(up.blockLength) * in > kConvMaxBlockSamples ||
      static_cast<uint64_t>(delayLength) * up.surroundCount > kConvMaxBlockSamples) {
    state->refusal = kConvReasonMixRate;
    return kConvRefused;
  }
  const int64_t v = static_cast<int64_t>(rise);
  up.preroll = static_cast<int32_t>(4 * (v / 4) + 4);
  up.delayLength = static_cast<int32_t>(delayLength);

  ConvResult result = ConvBufferCreate(&state->mixed, 32, out);
  bool failed = result != kConvOk;
  if (!failed) result = FifoCreate(&up.queue, kQueueSamples);
  failed = failed || result != kConvOk;
  up.staticMatrix = Take<float>(size_t{in} * out, &failed);
  up.currentMatrix = Take<float>(size_t{in} * out, &failed);
  up.direct = Take<float>(out, &failed);
  up.highPass = Take<ConvHighPass>(in, &failed);
  up.blockCapacity = static_cast<uint32_t>(up.blockLength) * in;
  up.blockBuffer = Take<float>(up.blockCapacity, &failed);
  up.gains = Take<float>(size_t{2} * out, &failed);
  up.histogram = Take<float>(kUpmixDirections, &failed);
  up.panTable = Take<float>(size_t{kUpmixDirections} * out, &failed);
  up.rowSum = Take<float>(kUpmixDirections, &failed);
  up.panUsed = Take<uint8_t>(size_t{kUpmixDirections} * (out + 1), &failed);
  up.laneWeights = Take<double>(size_t{kUpmixDirections} * kUpmixWeightLanes, &failed);
  up.surroundTaps = Take<ConvSurroundTap>(up.surroundCount, &failed);
  up.delayLines = Take<float>(static_cast<size_t>(up.delayLength) * up.surroundCount, &failed);
  if (!failed) {
    ConvUpmixStaticMatrix(&up, in, out, inFormat.channelMask, outFormat.channelMask, up.staticMatrix, up.direct,
                          mode.Has(kConvTraitRaisedCentre));
    failed = !ConvMatrixLoad(&up.mixer, in, out, up.staticMatrix, state->forms->mixGroups);
    up.mixer.finiteInputs = inFormat.tag != kConvTagFloat;  // integer samples: never infinite or NaN
  }
  if (failed) {
    ConvUpmixFree(state);
    return result != kConvOk ? result : kConvNoMemory;
  }
  DesignFilters(up, in, rate);
  ConvSurroundTaps(&up, in, out, inFormat.channelMask, outFormat.channelMask, rate, up.surroundTaps);
  ConvPanTable(outFormat.channelMask, out, up.panTable, up.rowSum);
  ListNonzeroWeights(up, out);
  ListLaneWeights(up, out);
  Rest(state);
  return kConvOk;
}

void ConvUpmixReset(ConvState* state) {
  ConvBufferClear(&state->mixed, state->outFormat.channels);
  DesignFilters(state->upmix, state->inFormat.channels, state->mixRate);
  Rest(state);
}

void ConvUpmixFree(ConvState* state) {
  ConvUpmixState& up = state->upmix;
  ConvBufferRelease(&state->mixed);
  ConvMatrixFree(&up.mixer);
  FifoRelease(&up.queue);
  for (void* block : {static_cast<void*>(up.staticMatrix), static_cast<void*>(up.currentMatrix),
                      static_cast<void*>(up.direct), static_cast<void*>(up.highPass),
                      static_cast<void*>(up.blockBuffer), static_cast<void*>(up.analysisBuffer),
                      static_cast<void*>(up.gains), static_cast<void*>(up.histogram), static_cast<void*>(up.panTable),
                      static_cast<void*>(up.rowSum), static_cast<void*>(up.panUsed), static_cast<void*>(up.laneWeights), static_cast<void*>(up.surroundTaps),
                      static_cast<void*>(up.delayLines)}) {
    ConvFree(block);
  }
  up = ConvUpmixState{};
}

ConvResult ConvUpmixFrames(ConvState* state, uint32_t in, uint8_t endOfInput, uint64_t* frames) {
  ConvUpmixState& up = state->upmix;
  const uint32_t channels = state->inFormat.channels;
  const uint32_t queued = FifoCount(&up.queue);
  const uint64_t announced = endOfInput ? queued / channels + uint64_t{in} : BlocksDue(up, in);
  // Reserve everything the run takes: the output, the queue's growth, the analysis buffer and, to
  // drain, a block for the whole queue. Each only grows, so a failure changes nothing that counts.
  if (announced > UINT32_MAX || !ConvBlockFits(in, channels)) return kConvTooLarge;
  ConvResult result = ConvBufferGrow(&state->mixed, static_cast<uint32_t>(announced), state->outFormat.channels);
  const uint32_t pushed = in * channels;
  if (result == kConvOk && uint64_t{pushed} + queued >= up.queue.capacity) result = FifoGrow(&up.queue, pushed);
  if (result == kConvOk && in > up.analysisCapacity) {
    const uint32_t capacity = 4 * (in / 4) + 4;
    float* grown = static_cast<float*>(ConvAlloc(size_t{2} * capacity, sizeof(float)));
    if (!grown) return kConvNoMemory;
    ConvFree(up.analysisBuffer);
    up.analysisBuffer = grown;
    up.analysisCapacity = capacity;
  }
  if (result == kConvOk && endOfInput && queued + pushed > up.blockCapacity) {
    float* grown = static_cast<float*>(ConvAlloc(size_t{queued} + pushed, sizeof(float)));
    if (!grown) return kConvNoMemory;
    ConvFree(up.blockBuffer);
    up.blockBuffer = grown;
    up.blockCapacity = queued + pushed;
  }
  if (result != kConvOk) return result;
  up.draining = endOfInput ? 1 : 0;  // a feed after the end of input steers again
  state->mixPending = in;
  state->mixExpected = static_cast<uint32_t>(announced);
  *frames = announced;
  return kConvOk;
}

ConvResult ConvMixUpMono(ConvState* state, ConvBuffer* source, ConvBuffer* destination) {
  return ConvMixThrough(state, &state->upmix.mixer, source, destination);
}

ConvResult ConvMixRoute(ConvState* state, ConvBuffer* source, ConvBuffer* destination) {
  const ConvUpmixState& up = state->upmix;
  const uint32_t n = ConvFramesToMix(state, source, destination);
  const uint32_t inChannels = state->inFormat.channels, outChannels = state->outFormat.channels;
  const float* in = ConvSamples(source);
  float* out = ConvSamples(destination);
  // Silence first: a position only the output has, and any output no position reaches, must not
  // keep what the block held before.
  std::memset(out, 0, sizeof(float) * n * outChannels);
  for (int p = 0; p < kSpeakerPositions; ++p) {
    const int32_t from = up.inputPositions[p], to = up.outputPositions[p];
    if (from < 0 || to < 0) continue;
    for (uint32_t f = 0; f < n; ++f) out[size_t{f} * outChannels + to] = in[size_t{f} * inChannels + from];
  }
  ConvMixConsumed(state, destination, n);
  return kConvOk;
}
