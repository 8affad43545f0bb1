/*
 * Maps a channel-mixing mode to a constant row naming the mix routine's slot, its lifecycle hooks
 * and its traits. Slots are pointers to members of the routine table, so a row fixes which routine
 * is wanted and the table supplied later decides the implementation. ConvResolveMode settles the
 * automatic mode from the channel counts, then relies on ConvModeRowOf for the search. Both return
 * references to static constants, so callers own nothing.
 */
#include "engine/mix/modes.h"

#include "engine/dispatch.h"
#include "engine/stages.h"

namespace {

constexpr ConvMixForm kNoForm = {nullptr, false, false};
// {slot, own count, known layouts}
constexpr ConvMixForm kRoute = {&ConvDispatch::mixRoute, false, true};
constexpr ConvMixForm kUpMono = {&ConvDispatch::mixUpMono, false, false};
// Stands beside kUpMono in the up-mix rows: only inputs of two or more channels need known layouts
// and the stage's own count.
constexpr ConvMixForm kUpSteered = {&ConvDispatch::mixUp, true, true};
constexpr ConvMixForm kFixed = {&ConvDispatch::mixFixed, false, false};
constexpr ConvMixForm kDown = {&ConvDispatch::mixDown, false, false};
constexpr ConvMixForm kPick = {&ConvDispatch::mixPick, false, false};
constexpr ConvMixForm kHeadphones = {&ConvDispatch::stereoMode8, true, false};
constexpr ConvMixForm kHeadphonesLimited = {&ConvDispatch::stereoMode9, true, false};
constexpr ConvMixForm kSpeakers = {&ConvDispatch::stereoMode10, true, false};
constexpr ConvMixForm kSpeakersLimited = {&ConvDispatch::stereoMode11, true, false};

constexpr uint32_t kSurround = kConvTraitEqualMasks | kConvTraitStereoOutput;
// The rows set these bits together: weights 1 and 0.7 normalised to the largest can still sum to
// 1.7, which the limiter then has to hold.
constexpr uint32_t kLimited = kConvTraitLimits | kConvTraitPeakNormalised;

// The first matching row wins, so ranges must not overlap. The last row's `first` is also the base
// of the speaker index: kConvModePickFirst + 2 picks speaker 2.
const ConvModeRow kRows[] = {
    // modes                                     from mono, from many    lifecycle
    {kConvModeRoute, kConvModeRoute,             kRoute, kRoute,         &kUpmixHooks, 0},
    {kConvModeUpmix, kConvModeUpmix,             kUpMono, kUpSteered,    &kUpmixHooks, 0},
    {kConvModeUpmixCentre, kConvModeUpmixCentre, kUpMono, kUpSteered,    &kUpmixHooks, kConvTraitRaisedCentre},
    {kConvModeFixed, kConvModeFixed,             kFixed, kFixed,         &kDownmixHooks, 0},
    {kConvModeDownmix, kConvModeDownmix,         kDown, kDown,           &kDownmixHooks, kLimited},
    {kConvModeFixedCentre, kConvModeFixedCentre, kFixed, kFixed,         &kDownmixHooks, kConvTraitRaisedCentre},
    {kConvModeDownmixAlt, kConvModeDownmixAlt,   kDown, kDown,           &kDownmixHooks, kLimited},
    {kConvModeHeadphones, kConvModeHeadphones,   kHeadphones, kHeadphones, &kSpatialHooks, kSurround},
    {kConvModeHeadphonesLimited, kConvModeHeadphonesLimited, kHeadphonesLimited, kHeadphonesLimited,
     &kSpatialHooks, kSurround | kLimited},
    {kConvModeSpeakers, kConvModeSpeakers,       kSpeakers, kSpeakers,   &kSpatialHooks,
     kSurround | kConvTraitLoudspeakers},
    {kConvModeSpeakersLimited, kConvModeSpeakersLimited, kSpeakersLimited, kSpeakersLimited, &kSpatialHooks,
     kSurround | kLimited | kConvTraitLoudspeakers},
    {kConvModePickFirst, kConvModePickLast,      kPick, kPick,           &kDownmixHooks,
     kConvTraitEqualMasks | kConvTraitResampleAfter | kConvTraitPicksSpeaker},
};

// Mode 0 with as many input as output channels, and every mode without a row.
constexpr ConvModeRow kNoMix = {0, 0, kNoForm, kNoForm, nullptr, 0};

}  // namespace

const ConvModeRow& ConvModeRowOf(uint32_t mode) {
  for (const ConvModeRow& row : kRows) {
    if (mode >= row.first && mode <= row.last) return row;
  }
  return kNoMix;
}

const ConvModeRow& ConvResolveMode(uint32_t mode, uint32_t inChannels, uint32_t outChannels) {
  if (mode != kConvModeAuto) return ConvModeRowOf(mode);
  if (inChannels == outChannels) return kNoMix;
  // Equal counts must have returned already, or they would fall to the down-mix; 2 to 6 channels
  // up-mixes, 6 to 2 down-mixes.
  return ConvModeRowOf(inChannels < outChannels ? kConvModeUpmix : kConvModeDownmix);
}
