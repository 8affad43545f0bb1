/*
 * Renders blocks of interleaved channels to stereo, giving each channel two filtered paths and
 * adding a shared room. ConvSpatialInit selects a preset, places the channels and calls
 * ConvSpatialDesign, which leaves the gains and path designs in state->spatial. Before each block
 * ConvSpatialFrames must run, because it sizes the scratch that Render fills. Render splits the
 * block into a mono room bus and per-channel runs, feeds the room, then hands over to the
 * headphone or the loudspeaker renderer. Rings and filter histories in the same record carry the
 * sound from one block to the next.
 */
#include "engine/spatial/spatial.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "engine/buffers.h"
#include "engine/conv_state.h"
#include "engine/dispatch.h"
#include "engine/mix/downmix_matrix.h"
#include "engine/mix/modes.h"
#include "engine/mix/speakers.h"
#include "engine/numeric/numeric.h"
#include "engine/pipeline.h"
#include "engine/spatial/binaural.h"
#include "engine/spatial/crosstalk.h"
#include "engine/spatial/room.h"

// Directions in SpeakerPosition order: FL, FR, FC, LFE, BL, BR, BC, SL, SR.
// Headphones: +-45, 0, 0, +-135, 180 and +-140 degrees.
const ConvSpatialPreset kConvHeadphonePreset = {
    {{-0.707f, 0.707f}, {0.707f, 0.707f}, {0.0f, 1.0f}, {0.0f, 1.0f}, {-0.707f, -0.707f}, {0.707f, -0.707f},
     {0.0f, -1.0f}, {-0.642789f, -0.766043f}, {0.642789f, -0.766043f}},
    0.03f, 70.0f, 0.316227f, 1};
// Loudspeakers: +-35, 0, 0, +-110, 180 and +-75 degrees.
const ConvSpatialPreset kConvSpeakerPreset = {
    {{-0.5736f, 0.8192f}, {0.5736f, 0.8192f}, {0.0f, 1.0f}, {0.0f, 1.0f}, {-0.9397f, -0.342f}, {0.9397f, -0.342f},
     {0.0f, -1.0f}, {-0.9659f, 0.2588f}, {0.9659f, 0.2588f}},
    0.03f, 70.0f, 0.316227f, 1};

namespace {

constexpr float kRoomShare = 0.11111111f;  // each channel's share of the room send: 1/9
constexpr uint32_t kMixFrames = 32;

// Preset, gain rule, path design, bus weight and renderer all branch on this one trait, so the
// mode must not change between init and free.
bool Speakers(const ConvState* state) { return state->mixMode->Has(kConvTraitLoudspeakers); }

// Walks the addresses of the pointers, not their values, so that each can be nulled. With
// scratchFrames at 0 the next count of one frame or more allocates afresh.
void ReleaseScratch(ConvSpatialState& sp) {
  for (float** block : {&sp.roomBus, &sp.planar, &sp.paths}) {
    ConvFree(*block);
    *block = nullptr;
  }
  sp.scratchFrames = 0;
}

// The k-th position bit of the input mask, from bit 0 up, belongs to channel k; bits without a
// position are skipped, and a channel left without one stands at FL.
void PlaceChannels(ConvSpatialState& sp, uint32_t mask) {
  for (uint8_t& p : sp.position) p = kSpeakerFL;
  uint32_t c = 0;
  for (uint8_t p = 0; p < kSpeakerPositions && c < sp.channels; ++p) {
    // With three channels and the bits of FL, FR and BC set, the positions become 0, 1 and 6; a
    // fourth channel would stay at FL.
    if (mask & kSpeakerBits[p]) sp.position[c++] = p;
  }
}

// Reduces each channel's left and right weights to one gain, since direction comes from the paths.
// Weights of 0.5 and 0.5 give 0.5 for loudspeakers (the larger) and about 0.707 for headphones
// (the root of the summed squares). Without a supported matrix every gain is 1. ConvSpatialDesign
// still has to normalise what is stored here.
void SetGains(ConvState* state, const float* m, bool supported) {
  ConvSpatialState& sp = state->spatial;
  const long double share = static_cast<long double>(sp.preset->roomLevel) * kRoomShare;
  for (uint32_t c = 0; c < sp.channels; ++c) {
    const float left = m[2 * c], right = m[2 * c + 1];
    float gain = 1.0f;
    if (supported) {
      gain = Speakers(state) ? (left > right ? left : right)
                             : static_cast<float>(std::sqrt(static_cast<long double>(left) * left +
                                                            static_cast<long double>(right) * right));
    }
    sp.directGain[c] = gain;
    // The send follows the direct gain: at a room level of 0.316227, a gain of 1 sends about
    // 0.0351.
    sp.roomSend[c] = static_cast<float>(share * gain);
  }
}

// Clears only what earlier audio left behind; coefficients, delays and gains stay. The pointers
// are tested because a mode allocates only the rings it uses: loudspeakers have no earLines.
void ClearRings(ConvState* state) {
  ConvSpatialState& sp = state->spatial;
  const size_t combs = static_cast<size_t>(kConvRoomCombs) * sp.combLength;
  if (sp.sendLines) std::memset(sp.sendLines, 0, sp.sendLinesAllocated * sizeof(float));
  if (sp.combIn) std::memset(sp.combIn, 0, combs * sizeof(float));
  if (sp.combOut) std::memset(sp.combOut, 0, combs * sizeof(float));
  if (sp.earLines) std::memset(sp.earLines, 0, 2 * static_cast<size_t>(sp.channels) * sp.earLineLength * sizeof(float));
  for (ConvShelfFilter& f : sp.shelf) f.lastIn = f.lastOut = 0.0f;
  for (ConvSparseWindow& w : sp.windows) ConvCrosstalkClear(&w);
  sp.renderPosition = 0;
}

// The room bus as written: each frame's channels in order, each sum in extended precision and
// rounded to float.
void BusAsWritten(const float* in, uint32_t C, float w, float* bus, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    const float* frame = in + static_cast<size_t>(i) * C;
    float sum = 0.0f;
    // Rounding after every addition makes the result depend on channel order, so regrouping these
    // sums would change the output bits.
    for (uint32_t c = 0; c < C; ++c) sum = static_cast<float>(sum + w * static_cast<long double>(frame[c]));
    bus[i] = sum;
  }
}

// The plain sum (w = 1) in float: each step is a sum of two floats, and the float nearest the
// extended sum of two floats is the float nearest their exact sum (64 bits are more than twice
// 24, and float's subnormal sums are exact), which float arithmetic gives. Only the NaN that a
// sum of two NaNs passes on may differ, so a frame whose sum is a NaN is taken as written.
void PlainBus(const float* in, uint32_t C, float* bus, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    const float* frame = in + static_cast<size_t>(i) * C;
    float sum = 0.0f;
    for (uint32_t c = 0; c < C; ++c) sum += frame[c];
    // Only a NaN differs from itself, a test that fast-math compiler options may remove. The frame
    // is then summed again from its first channel, as a block of one.
    if (sum != sum) BusAsWritten(frame, C, 1.0f, &sum, 1);
    bus[i] = sum;
  }
}

// The block frame of slots 9 to 12.
ConvResult Render(ConvState* state, ConvBuffer* source, ConvBuffer* destination) {
  ConvSpatialState& sp = state->spatial;
  const uint32_t C = sp.channels;
  // The smallest limit wins: 480 source frames, 512 announced, room for 256 and scratch for 480
  // render 256.
  uint32_t n = source->frames;
  if (n > state->mixExpected) n = state->mixExpected;
  if (n > destination->capacity) n = destination->capacity;
  // The count function grew the scratch for every block it announced.
  if (n > sp.scratchFrames) n = sp.scratchFrames;

  float* out = ConvSamples(destination);
  std::memset(out, 0, 2 * static_cast<size_t>(n) * sizeof(float));
  destination->frames = n;

  const float* in = ConvSamples(source);
  const bool speakers = Speakers(state);
  ConvSpatialRoomBus(in, C, speakers, sp.roomBus, n);
  for (uint32_t c = 0; c < C; ++c) {
    // Channels are packed n apart, not scratchFrames apart: with n = 100, channel 3 starts at 300.
    // As n never exceeds scratchFrames, C runs always fit.
    float* planar = sp.planar + static_cast<size_t>(c) * n;
    for (uint32_t i = 0; i < n; ++i) planar[i] = in[static_cast<size_t>(i) * C + c];
  }
  ConvRoomRun(&sp, sp.renderPosition, sp.roomBus, n);
  if (speakers) {
    ConvCrosstalkRender(&sp, out, n);
  } else {
    ConvBinauralRender(&sp, out, n);
  }
  // Advances only after the room has run, which needs the position of the block's first frame.
  sp.renderPosition += n;
  state->mixPending = state->mixPending > n ? state->mixPending - n : 0;
  return kConvOk;
}

}  // namespace

// Five channels at 0.5 give 2.5 on the plain bus and about 0.5 on the weighted one.
void ConvSpatialRoomBus(const float* in, uint32_t channels, bool plain, float* bus, uint32_t n) {
  if (plain) {
    PlainBus(in, channels, bus, n);
  } else {
    BusAsWritten(in, channels, 0.2f, bus, n);  // a fifth of the sum
  }
}

// Passing x before y measures the angle from straight ahead: (0.707, 0.707) gives pi/4, and
// (-0.707, -0.707) gives -3pi/4.
long double ConvSpatialAngle(ConvSpatialDirection d) {
  if (d.y != 0.0f) return ConvAtan2(d.x, d.y);
  return d.x < 0.0f ? -kSpatialPi / 2 : kSpatialPi / 2;
}

ConvResult ConvSpatialDesign(ConvState* state) {
  ConvSpatialState& sp = state->spatial;
  // Starts from zero so that a peak from an earlier design cannot outlast this one.
  sp.designPeak = 0.0f;
  float m[2 * kConvSpatialChannels] = {};
  const bool supported = ConvBuildDownmixMatrix(state->inFormat.channelMask, state->outFormat.channelMask, m,
                                                sp.preset->centreBoost,
                                                state->mixMode->Has(kConvTraitPeakNormalised) ? 1 : 0);
  SetGains(state, m, supported);

  const uint32_t rate = state->mixRate;
  for (uint32_t c = 0; c < sp.channels; ++c) {
    const long double theta = ConvSpatialAngle(sp.preset->direction[sp.position[c]]);
    long double measure = 0.0L;
    if (Speakers(state)) {
      const ConvResult designed = ConvCrosstalkDesign(&sp, c, theta, rate, &measure);
      if (designed != kConvOk) return designed;
    } else {
      measure = ConvBinauralDesign(&sp, c, theta, rate);
    }
    if (measure > sp.designPeak) sp.designPeak = static_cast<float>(measure);
  }
  const ConvResult room = ConvRoomDesign(&sp, rate);
  // Naming the reason here keeps InitStages from putting its general mix-stage reason in its
  // place.
  if (room == kConvRefused) state->refusal = kConvReasonMixRate;
  if (room != kConvOk) return room;

  // Direct gain and room send share one divisor, which keeps their balance. A peak of 4 gives a
  // root of 2, so a gain of 1 becomes 0.5.
  const long double root = std::sqrt(static_cast<long double>(sp.designPeak));
  for (uint32_t c = 0; c < sp.channels; ++c) {
    sp.directGain[c] = static_cast<float>(sp.directGain[c] / root);
    sp.roomSend[c] = static_cast<float>(sp.roomSend[c] / root);
  }
  return kConvOk;
}

ConvResult ConvSpatialInit(ConvState* state) {
  if (state->outFormat.channels != 2) return kConvRefused;
  // Must come before any field is set, because it resets the whole record. It also lets a repeated
  // init start without leaking the earlier blocks.
  ConvSpatialFree(state);
  ConvSpatialState& sp = state->spatial;
  sp.channels = state->inFormat.channels;
  sp.preset = Speakers(state) ? &kConvSpeakerPreset : &kConvHeadphonePreset;
  sp.sparsePairs = state->forms->sparsePairs;
  PlaceChannels(sp, state->inFormat.channelMask);

  ConvResult result = ConvBufferCreate(&state->mixed, kMixFrames, 2);
  if (result == kConvOk && !Speakers(state)) {
    // The product is truncated before the 1 is added: 48000 Hz gives 31.68, so 31 + 1 = 32 frames.
    sp.earLineLength = 1 + static_cast<uint32_t>(state->mixRate * static_cast<long double>(0.00066f));
    const size_t floats = 2 * static_cast<size_t>(sp.channels) * sp.earLineLength;
    sp.earLines = static_cast<float*>(ConvAlloc(floats, sizeof(float)));
    if (sp.earLines) {
      std::memset(sp.earLines, 0, floats * sizeof(float));
    } else {
      result = kConvNoMemory;
    }
  }
  if (result == kConvOk) result = ConvSpatialDesign(state);
  // One exit for every failure after the format check, whichever step it came from.
  if (result != kConvOk) ConvSpatialFree(state);
  return result;
}

void ConvSpatialReset(ConvState* state) {
  ConvBufferClear(&state->mixed, 2);
  ClearRings(state);
}

// The record is overwritten last, since it holds the pointers being released. Afterwards they are
// null, and the preset and sparsePairs are gone until the next init.
void ConvSpatialFree(ConvState* state) {
  ConvSpatialState& sp = state->spatial;
  ConvBufferRelease(&state->mixed);
  ReleaseScratch(sp);
  for (float* block : {sp.sendLines, sp.combIn, sp.combOut, sp.earLines}) ConvFree(block);
  for (ConvSparseWindow& w : sp.windows) ConvCrosstalkRelease(&w);
  sp = ConvSpatialState{};
}

// The scratch only grows. All three new blocks are obtained before the old ones go, so a failure
// leaves the previous scratch usable. Six channels and 480 frames need 480, 2880 and 5760 floats.
ConvResult ConvSpatialFrames(ConvState* state, uint32_t in, uint8_t endOfInput, uint64_t* frames) {
  ConvSpatialState& sp = state->spatial;
  if (in > sp.scratchFrames) {
    const uint32_t C = sp.channels;
    if (!ConvBlockFits(in, 2 * C)) return kConvTooLarge;  // the path scratch, the largest block
    float* blocks[3] = {};
    const size_t sizes[3] = {in, static_cast<size_t>(C) * in, 2 * static_cast<size_t>(C) * in};
    for (int b = 0; b < 3; ++b) {
      blocks[b] = static_cast<float*>(ConvAlloc(sizes[b], sizeof(float)));
      if (!blocks[b]) {
        // Entries not yet reached are still null from the initialiser, so the whole array can be
        // passed.
        for (float* made : blocks) ConvFree(made);
        return kConvNoMemory;
      }
    }
    ReleaseScratch(sp);
    sp.roomBus = blocks[0];
    sp.planar = blocks[1];
    sp.paths = blocks[2];
    sp.scratchFrames = in;
  }
  return MixFrames(state, in, endOfInput, frames);
}

// The four entry points share one body because the modes already differ in state: traits chose the
// preset, gains and paths at init, and Render picks its renderer by trait.
ConvResult StereoMode8(ConvState* state, ConvBuffer* source, ConvBuffer* destination) {
  return Render(state, source, destination);
}
ConvResult StereoMode9(ConvState* state, ConvBuffer* source, ConvBuffer* destination) {
  return Render(state, source, destination);
}
ConvResult StereoMode10(ConvState* state, ConvBuffer* source, ConvBuffer* destination) {
  return Render(state, source, destination);
}
ConvResult StereoMode11(ConvState* state, ConvBuffer* source, ConvBuffer* destination) {
  return Render(state, source, destination);
}
