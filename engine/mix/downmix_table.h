// The layout pairs that the down-mix supports, with their weights before normalisation.
#pragma once

#include <cstdint>

// Output channel `out` takes speaker position `in` with `weight`. Positions are SpeakerPosition
// indices (0 FL … 8 SR).
struct DownmixTerm {
  uint8_t out;
  uint8_t in;
  float weight;
};

// One supported (input mask, output mask) pair. Only the left-hand and middle outputs are listed:
// each right-hand output (FR, BR, SR) mirrors its left-hand twin, taking the mirrored inputs with
// the same weights. The list ends at the first term with weight 0 (no real term is 0).
struct DownmixPair {
  uint32_t inMask;
  uint32_t outMask;
  DownmixTerm terms[8];
};

// The pair for the two masks, or null when the down-mix does not support it. A one-channel output
// is looked up as 0x4 (FC) by the caller, not here.
const DownmixPair* ConvFindDownmixPair(uint32_t inMask, uint32_t outMask);

// The speaker position that mirrors `position` left to right (FL <-> FR, BL <-> BR, SL <-> SR; FC,
// LFE and BC are their own mirrors).
uint8_t ConvMirrorPosition(uint8_t position);
