// The channel-mixing modes (ConvOptions::mode, the kConvMode* names of engine/conv.h): one row
// each, saying what an open builds for it. The pipeline builder, the stages' lifecycle, the
// down-mix, the up-mix and virtual surround read these rows and nothing else about a mode.
#pragma once

#include <cstdint>

#include "engine/conv_state.h"

struct ConvDispatch;
struct ConvStageHooks;

// A routine-table slot (engine/dispatch.h).
using ConvMixSlot = ConvStageFn ConvDispatch::*;

// The mix stage for one kind of input (one channel, or two and more).
struct ConvMixForm {
  ConvMixSlot slot;   // the routine; null: no mix stage for that input
  bool ownCount;      // the stage's own count function (ConvStageHooks::frames) announces its
                      // output; otherwise the general mix count (MixFrames)
  bool knownLayouts;  // both masks must be known layouts: the stage finds channels by position
};

// What else a mode decides, as bits of ConvModeRow::traits.
enum ConvModeTrait : uint32_t {
  kConvTraitEqualMasks = 1u << 0,      // the stage is built even where both masks are equal
  kConvTraitLimits = 1u << 1,          // the limiter runs, whatever the level preset
  kConvTraitPeakNormalised = 1u << 2,  // gains from the down-mix normalised to its largest
                                       // weight (otherwise to its largest column sum)
  kConvTraitRaisedCentre = 1u << 3,    // the up-mix's derived centre louder; the matrix's centre
                                       // raised where the output has none
  kConvTraitLoudspeakers = 1u << 4,    // virtual surround for two loudspeakers (else headphones)
  kConvTraitResampleAfter = 1u << 5,   // the resampler runs after the mix stage, whatever the cost
  kConvTraitStereoOutput = 1u << 6,    // the output must be stereo
  kConvTraitPicksSpeaker = 1u << 7,    // the output must be mono and the input must hold speaker
                                       // (mode - first), in SpeakerPosition order
};

struct ConvModeRow {
  uint32_t first, last;         // the modes of the row
  ConvMixForm fromMono;         // the mix stage from one input channel
  ConvMixForm fromMany;         // from two or more
  const ConvStageHooks* hooks;  // the mix stage's lifecycle (engine/stages.h); null: no stage
  uint32_t traits;              // ConvModeTrait bits

  bool Has(ConvModeTrait trait) const { return (traits & trait) != 0; }
};

// The row of `mode` as requested; a mode without a row gets one that builds no mix stage.
const ConvModeRow& ConvModeRowOf(uint32_t mode);

// The row that an open uses: that of the mode, but for kConvModeAuto that of kConvModeUpmix
// with fewer input than output channels, of kConvModeDownmix with more, and no mix stage with
// as many.
const ConvModeRow& ConvResolveMode(uint32_t mode, uint32_t inChannels, uint32_t outChannels);

// The mix form of a row for an input of `inChannels`.
inline const ConvMixForm& ConvMixFormOf(const ConvModeRow& row, uint32_t inChannels) {
  return inChannels == 1 ? row.fromMono : row.fromMany;
}

