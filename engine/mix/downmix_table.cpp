/*
 * Keeps the down-mix weights as constant rows, one for each pair of input and output masks, and
 * answers which row fits a pair and which position is another's left-right twin. The matrix
 * builder fetches a row, walks its terms, and writes a term a second time with both ends mirrored
 * when its output has a twin. The weights count only relative to each other within a row, because
 * the builder rescales the finished matrix by one factor. Nothing here changes at run time, so the
 * lookups need no set-up and no order.
 */
#include "engine/mix/downmix_table.h"

#include "engine/mix/speakers.h"

namespace {

// Short names for the speaker positions, so that each row reads like a line of a mixing sheet.
constexpr uint8_t FL = kSpeakerFL, FR = kSpeakerFR, FC = kSpeakerFC, LFE = kSpeakerLFE,
                  BL = kSpeakerBL, BR = kSpeakerBR, BC = kSpeakerBC, SL = kSpeakerSL,
                  SR = kSpeakerSR;

// Weights before normalisation, as single-precision constants: mostly 1 for the same position,
// 1/sqrt 2 for a neighbour folded in and 1/2 for the LFE or a far neighbour, scaled so that most
// outputs sum to 1. 0.49999997f is the float just below 0.5 and stays so: normalising by the
// largest weight turns it into exactly 1.
// Columns: input mask, output mask, {output position, input position, weight}...
const DownmixPair kPairs[] = {
    {0x3, 0x4, {{FC, FL, 0.49999997f}, {FC, FR, 0.49999997f}}},
    {0x7, 0x3, {{FL, FL, 0.58578646f}, {FL, FC, 0.41421357f}}},
    {0x7, 0x4, {{FC, FL, 0.29289323f}, {FC, FR, 0.29289323f}, {FC, FC, 0.41421357f}}},
    {0xB, 0x4, {{FC, FL, 0.29289323f}, {FC, FR, 0.29289323f}, {FC, LFE, 0.41421357f}}},
    {0xF, 0x3, {{FL, FL, 0.36939806f}, {FL, FC, 0.26120386f}, {FL, LFE, 0.36939806f}}},
    {0xF, 0x4, {{FC, FL, 0.20710678f}, {FC, FR, 0.20710678f}, {FC, FC, 0.29289323f},
      {FC, LFE, 0.29289323f}}},
    {0xF, 0xB, {{FL, FL, 0.58578646f}, {FL, FC, 0.41421357f}, {LFE, LFE, 1.0f}}},
    {0x33, 0x3, {{FL, FL, 1.0f}, {FL, BL, 0.70710677f}}},
    {0x33, 0x4, {{FC, FL, 0.70710677f}, {FC, FR, 0.70710677f}, {FC, BL, 0.5f}, {FC, BR, 0.5f}}},
    {0x37, 0x3, {{FL, FL, 0.41421357f}, {FL, FC, 0.29289323f}, {FL, BL, 0.29289323f}}},
    {0x37, 0x4, {{FC, FL, 0.20710678f}, {FC, FR, 0.20710678f}, {FC, FC, 0.29289323f},
      {FC, BL, 0.14644662f}, {FC, BR, 0.14644662f}}},
    {0x37, 0x7, {{FL, FL, 0.58578646f}, {FL, BL, 0.41421357f}, {FC, FC, 1.0f}}},
    {0x37, 0x107, {{FL, FL, 1.0f}, {FC, FC, 1.0f}, {BC, BL, 0.49999997f}, {BC, BR, 0.49999997f}}},
    {0x3F, 0x3, {{FL, FL, 0.34314576f}, {FL, FC, 0.24264069f}, {FL, LFE, 0.17157288f},
      {FL, BL, 0.24264069f}}},
    {0x3F, 0x4, {{FC, FL, 0.16018862f}, {FC, FR, 0.16018862f}, {FC, FC, 0.22654092f},
      {FC, LFE, 0.22654092f}, {FC, BL, 0.11327046f}, {FC, BR, 0.11327046f}}},
    {0x3F, 0x7, {{FL, FL, 0.45308185f}, {FL, LFE, 0.22654092f}, {FL, BL, 0.32037723f},
      {FC, FC, 1.0f}}},
    {0x3F, 0xB, {{FL, FL, 0.41421357f}, {FL, FC, 0.29289323f}, {FL, BL, 0.29289323f},
      {LFE, LFE, 1.0f}}},
    {0x3F, 0xF, {{FL, FL, 0.58578646f}, {FL, BL, 0.41421357f}, {FC, FC, 1.0f}, {LFE, LFE, 1.0f}}},
    {0x3F, 0x107, {{FL, FL, 0.6666667f}, {FL, LFE, 0.33333334f}, {FC, FC, 1.0f},
      {BC, BL, 0.49999997f}, {BC, BR, 0.49999997f}}},
    {0x3F, 0x10F, {{FL, FL, 1.0f}, {FC, FC, 1.0f}, {LFE, LFE, 1.0f}, {BC, BL, 0.49999997f},
      {BC, BR, 0.49999997f}}},
    {0x107, 0x3, {{FL, FL, 0.45308185f}, {FL, FC, 0.32037723f}, {FL, BC, 0.22654092f}}},
    {0x107, 0x4, {{FC, FL, 0.24264069f}, {FC, FR, 0.24264069f}, {FC, FC, 0.34314576f},
      {FC, BC, 0.17157288f}}},
    {0x107, 0x7, {{FL, FL, 0.6666667f}, {FL, BC, 0.33333334f}, {FC, FC, 1.0f}}},
    {0x10F, 0x3, {{FL, FL, 0.3118075f}, {FL, FC, 0.2204812f}, {FL, LFE, 0.3118075f},
      {FL, BC, 0.15590376f}}},
    {0x10F, 0x4, {{FC, FL, 0.18065104f}, {FC, FR, 0.18065104f}, {FC, FC, 0.25547916f},
      {FC, LFE, 0.25547916f}, {FC, BC, 0.12773958f}}},
    {0x10F, 0x7, {{FL, FL, 0.4f}, {FL, LFE, 0.4f}, {FL, BC, 0.2f}, {FC, FC, 1.0f}}},
    {0x10F, 0xB, {{FL, FL, 0.45308185f}, {FL, FC, 0.32037723f}, {FL, BC, 0.22654092f},
      {LFE, LFE, 1.0f}}},
    {0x10F, 0xF, {{FL, FL, 0.6666667f}, {FL, BC, 0.33333334f}, {FC, FC, 1.0f}, {LFE, LFE, 1.0f}}},
    {0x137, 0x3, {{FL, FL, 0.36939806f}, {FL, FC, 0.26120386f}, {FL, BL, 0.18469903f},
      {FL, BC, 0.18469903f}}},
    {0x137, 0x4, {{FC, FL, 0.18065104f}, {FC, FR, 0.18065104f}, {FC, FC, 0.25547916f},
      {FC, BL, 0.12773958f}, {FC, BR, 0.12773958f}, {FC, BC, 0.12773958f}}},
    {0x137, 0x7, {{FL, FL, 0.5f}, {FL, BL, 0.25f}, {FL, BC, 0.25f}, {FC, FC, 1.0f}}},
    {0x137, 0x37, {{FL, FL, 1.0f}, {FC, FC, 1.0f}, {BL, BL, 0.58578646f}, {BL, BC, 0.41421357f}}},
    {0x137, 0x107, {{FL, FL, 1.0f}, {FC, FC, 1.0f}, {BC, BL, 0.29289323f}, {BC, BR, 0.29289323f},
      {BC, BC, 0.41421357f}}},
    {0x13F, 0x3, {{FL, FL, 0.26975214f}, {FL, FC, 0.19074357f}, {FL, LFE, 0.26975214f},
      {FL, BL, 0.13487607f}, {FL, BC, 0.13487607f}}},
    {0x13F, 0x4, {{FC, FL, 0.14389011f}, {FC, FR, 0.14389011f}, {FC, FC, 0.20349136f},
      {FC, LFE, 0.20349136f}, {FC, BL, 0.10174568f}, {FC, BR, 0.10174568f}, {FC, BC, 0.10174568f}}},
    {0x13F, 0x7, {{FL, FL, 0.33333334f}, {FL, LFE, 0.33333334f}, {FL, BL, 0.16666667f},
      {FL, BC, 0.16666667f}, {FC, FC, 1.0f}}},
    {0x13F, 0xB, {{FL, FL, 0.36939806f}, {FL, FC, 0.26120386f}, {FL, BL, 0.18469903f},
      {FL, BC, 0.18469903f}, {LFE, LFE, 1.0f}}},
    {0x13F, 0xF, {{FL, FL, 0.5f}, {FL, BL, 0.25f}, {FL, BC, 0.25f}, {FC, FC, 1.0f},
      {LFE, LFE, 1.0f}}},
    {0x13F, 0x37, {{FL, FL, 0.58578646f}, {FL, LFE, 0.29289323f}, {FC, FC, 1.0f},
      {BL, BL, 0.58578646f}, {BL, BC, 0.41421357f}}},
    {0x13F, 0x3F, {{FL, FL, 1.0f}, {FC, FC, 1.0f}, {LFE, LFE, 1.0f}, {BL, BL, 0.58578646f},
      {BL, BC, 0.41421357f}}},
    {0x13F, 0x107, {{FL, FL, 0.41421357f}, {FL, LFE, 0.20710678f}, {FC, FC, 1.0f},
      {BC, BL, 0.29289323f}, {BC, BR, 0.29289323f}, {BC, BC, 0.41421357f}}},
    {0x13F, 0x10F, {{FL, FL, 1.0f}, {FC, FC, 1.0f}, {LFE, LFE, 1.0f}, {BC, BL, 0.29289323f},
      {BC, BR, 0.29289323f}, {BC, BC, 0.41421357f}}},
    {0x637, 0x3, {{FL, FL, 0.34314576f}, {FL, FC, 0.24264069f}, {FL, BL, 0.17157288f},
      {FL, SL, 0.24264069f}}},
    {0x637, 0x4, {{FC, FL, 0.16018862f}, {FC, FR, 0.16018862f}, {FC, FC, 0.22654092f},
      {FC, BL, 0.11327046f}, {FC, BR, 0.11327046f}, {FC, SL, 0.11327046f}, {FC, SR, 0.11327046f}}},
    {0x637, 0x7, {{FL, FL, 0.45308185f}, {FL, BL, 0.22654092f}, {FL, SL, 0.32037723f},
      {FC, FC, 1.0f}}},
    {0x637, 0x37, {{FL, FL, 1.0f}, {FC, FC, 1.0f}, {BL, BL, 0.58578646f}, {BL, SL, 0.41421357f}}},
    {0x637, 0x107, {{FL, FL, 1.0f}, {FC, FC, 1.0f}, {BC, BL, 0.20710678f}, {BC, BR, 0.20710678f},
      {BC, SL, 0.29289323f}, {BC, SR, 0.29289323f}}},
    {0x637, 0x137, {{FL, FL, 1.0f}, {FC, FC, 1.0f}, {BL, BL, 0.58578646f}, {BL, SL, 0.41421357f},
      {BC, BL, 0.41421357f}, {BC, BR, 0.41421357f}}},
    {0x63F, 0x3, {{FL, FL, 0.29289323f}, {FL, FC, 0.20710678f}, {FL, LFE, 0.14644662f},
      {FL, BL, 0.14644662f}, {FL, SL, 0.20710678f}}},
    {0x63F, 0x4, {{FC, FL, 0.13060193f}, {FC, FR, 0.13060193f}, {FC, FC, 0.18469903f},
      {FC, LFE, 0.18469903f}, {FC, BL, 0.092349514f}, {FC, BR, 0.092349514f},
      {FC, SL, 0.092349514f}, {FC, SR, 0.092349514f}}},
    {0x63F, 0x7, {{FL, FL, 0.36939806f}, {FL, LFE, 0.18469903f}, {FL, BL, 0.18469903f},
      {FL, SL, 0.26120386f}, {FC, FC, 1.0f}}},
    {0x63F, 0xB, {{FL, FL, 0.34314576f}, {FL, FC, 0.24264069f}, {FL, BL, 0.17157288f},
      {FL, SL, 0.24264069f}, {LFE, LFE, 1.0f}}},
    {0x63F, 0xF, {{FL, FL, 0.45308185f}, {FL, BL, 0.22654092f}, {FL, SL, 0.32037723f},
      {FC, FC, 1.0f}, {LFE, LFE, 1.0f}}},
    {0x63F, 0x37, {{FL, FL, 0.58578646f}, {FL, LFE, 0.29289323f}, {FC, FC, 1.0f},
      {BL, BL, 0.58578646f}, {BL, SL, 0.41421357f}}},
    {0x63F, 0x3F, {{FL, FL, 1.0f}, {FC, FC, 1.0f}, {LFE, LFE, 1.0f}, {BL, BL, 0.58578646f},
      {BL, SL, 0.41421357f}}},
    {0x63F, 0x107, {{FL, FL, 0.41421357f}, {FL, LFE, 0.20710678f}, {FC, FC, 1.0f},
      {BC, BL, 0.20710678f}, {BC, BR, 0.20710678f}, {BC, SL, 0.29289323f}, {BC, SR, 0.29289323f}}},
    {0x63F, 0x10F, {{FL, FL, 1.0f}, {FC, FC, 1.0f}, {LFE, LFE, 1.0f}, {BC, BL, 0.20710678f},
      {BC, BR, 0.20710678f}, {BC, SL, 0.29289323f}, {BC, SR, 0.29289323f}}},
    {0x63F, 0x137, {{FL, FL, 0.58578646f}, {FL, LFE, 0.29289323f}, {FC, FC, 1.0f},
      {BL, BL, 0.58578646f}, {BL, SL, 0.41421357f}, {BC, BL, 0.41421357f}, {BC, BR, 0.41421357f}}},
    {0x63F, 0x13F, {{FL, FL, 1.0f}, {FC, FC, 1.0f}, {LFE, LFE, 1.0f}, {BL, BL, 0.58578646f},
      {BL, SL, 0.41421357f}, {BC, BL, 0.41421357f}, {BC, BR, 0.41421357f}}},
};

}  // namespace

// The row for 0x3F to 0x3 shows how a result is used. Its FL terms are FL 0.343, FC 0.243, LFE
// 0.172 and BL 0.243, which sum to 1. Mirroring gives FR the same weights from FR, FC, LFE and BR.
// Scaling by the largest weight then turns them into about 1, 0.707, 0.5 and 0.707. A row may fill
// all 8 terms, as 0x63F to 0x4 does, and then has no zero weight to end it, so a reader must also
// stop at the end of the array.
const DownmixPair* ConvFindDownmixPair(uint32_t inMask, uint32_t outMask) {
  // A linear scan that stops at the first match, so a second row with the same two masks would
  // never be reached. The down-mix stage searches when it is initialised, not while it mixes, so
  // the length of the table costs nothing per frame.
  for (const DownmixPair& pair : kPairs) {
    // Both masks must match exactly; a layout that merely contains another does not count. Stereo
    // 0x3 to 0x4 is found, but 0x3 to 0x1 is not, which is why the one-channel mask has to be
    // replaced beforehand. The pointer leads into the static table: it stays valid for the whole
    // run and must not be freed.
    if (pair.inMask == inMask && pair.outMask == outMask) return &pair;
  }
  // Equal masks end here too, since no row maps a layout to itself. The matrix builder has zeroed
  // its matrix by then and returns false, which the down-mix initialisation reports as
  // kConvRefused.
  return nullptr;
}

// Applying it twice gives the starting position again. The matrix builder compares the result with
// the output position: if they are equal, the output is a middle one and gets no second write.
// That is why rows for FC and BC outputs must name left and right inputs themselves, as 0x3 to 0x4
// does with FL and FR, while an FL row names only BL and leaves BR to the mirroring.
uint8_t ConvMirrorPosition(uint8_t position) {
  // Indexed by position, so the entries must keep the order of the SpeakerPosition values. If
  // kSpeakerPositions grew without a new entry here, the added element would be 0, and that
  // position would silently mirror to FL.
  static const uint8_t kMirror[kSpeakerPositions] = {FR, FL, FC, LFE, BR, BL, BC, SR, SL};
  // A position past the table comes back unchanged, as if it were its own mirror, so the array is
  // not read beyond its end.
  return position < kSpeakerPositions ? kMirror[position] : position;
}
