#include "engine/mix/speakers.h"

const uint32_t kSpeakerBits[kSpeakerPositions] = {0x1,  0x2,  0x4,   0x8,  0x10,
                                                  0x20, 0x100, 0x200, 0x400};

namespace {

// The fifteen layouts the engine knows. Each one's channels follow ascending bit order, so a
// position's channel is the number of the layout's positions before it.
//   0x0   (none)                0x4   FC                    0x3   FL FR
//   0x7   FL FR FC              0xB   FL FR LFE             0xF   FL FR FC LFE
//   0x33  FL FR BL BR           0x107 FL FR FC BC           0x37  FL FR FC BL BR
//   0x10F FL FR FC LFE BC       0x3F  FL FR FC LFE BL BR    0x137 FL FR FC BL BR BC
//   0x13F FL FR FC LFE BL BR BC 0x637 FL FR FC BL BR SL SR  0x63F FL FR FC LFE BL BR SL SR
constexpr uint32_t kKnownLayouts[] = {0x0,  0x4,   0x3,  0x7,   0xB,   0xF,   0x33,  0x107,
                                      0x37, 0x10F, 0x3F, 0x137, 0x13F, 0x637, 0x63F};

// Default mask by channel count (index 1..8), without and with LFE.
constexpr uint32_t kDefaultMasks[9][2] = {{0, 0},         {0x4, 0x4},     {0x3, 0x3},
                                          {0x7, 0xB},     {0x107, 0xF},   {0x37, 0x10F},
                                          {0x137, 0x3F},  {0x637, 0x13F}, {0, 0x63F}};

// Directions by position; back left and right have a second, further-back, direction when the
// side speakers are present.
constexpr SpeakerCoord kDirections[kSpeakerPositions] = {
    {-0.5f, 0.866025f},       {0.5f, 0.866025f},       {0.0f, 1.0f},
    {0.0f, 1.0f},             {-0.93969f, -0.34201f},  {0.93969f, -0.34201f},
    {0.0f, -1.0f},            {-1.0f, 0.0f},           {1.0f, 0.0f}};
constexpr SpeakerCoord kBackLeftWithSide = {-0.642789f, -0.766043f};
constexpr SpeakerCoord kBackRightWithSide = {0.642789f, -0.766043f};

}  // namespace

void ConvSpeakerTable(uint32_t mask, SpeakerTable table) {
  bool known = false;
  for (uint32_t layout : kKnownLayouts) known = known || layout == mask;
  if (!known) return;
  int32_t channel = 0;
  for (int p = 0; p < kSpeakerPositions; ++p) {
    table[p] = (mask & kSpeakerBits[p]) ? channel++ : -1;
  }
}

uint32_t ConvDefaultMask(uint16_t channels, uint8_t withLfe) {
  if (channels < 1 || channels > 8) return 0;
  return kDefaultMasks[channels][withLfe == 1 ? 1 : 0];
}

uint16_t ConvChannelCount(uint32_t mask) {
  uint16_t count = 0;
  for (; mask != 0; mask &= mask - 1) ++count;
  return count;
}

void ConvSpeakerCoords(uint32_t mask, SpeakerCoord* coords) {
  uint16_t next = 0;
  for (int p = 0; p < kSpeakerPositions; ++p) {
    if (!(mask & kSpeakerBits[p])) continue;
    SpeakerCoord c = kDirections[p];
    if (p == kSpeakerBL && (mask & kSpeakerBits[kSpeakerSL])) c = kBackLeftWithSide;
    if (p == kSpeakerBR && (mask & kSpeakerBits[kSpeakerSR])) c = kBackRightWithSide;
    coords[next++] = c;
  }
}
