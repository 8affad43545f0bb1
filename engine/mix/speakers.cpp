#include "engine/mix/speakers.h"

#include "engine/conv.h"

const uint32_t kSpeakerBits[kSpeakerPositions] = {0x1,  0x2,  0x4,   0x8,  0x10,
                                                  0x20, 0x100, 0x200, 0x400};

namespace {

// The layouts the engine knows besides 0x0 (no speakers), by their common names. Each one's
// channels follow ascending bit order, so a position's channel is the number of the layout's
// positions before it.
struct Layout {
  uint32_t mask;
  const char* name;
  const char* alias;
};
constexpr Layout kLayouts[] = {
    {0x4, "mono", "1.0"},     // FC
    {0x3, "stereo", "2.0"},   // FL FR
    {0x7, "3.0", nullptr},    // FL FR FC
    {0xB, "2.1", nullptr},    // FL FR LFE
    {0xF, "3.1", nullptr},    // FL FR FC LFE
    {0x33, "quad", nullptr},  // FL FR BL BR
    {0x107, "4.0", nullptr},  // FL FR FC BC
    {0x37, "5.0", nullptr},   // FL FR FC BL BR
    {0x10F, "4.1", nullptr},  // FL FR FC LFE BC
    {0x3F, "5.1", nullptr},   // FL FR FC LFE BL BR
    {0x137, "6.0", nullptr},  // FL FR FC BL BR BC
    {0x13F, "6.1", nullptr},  // FL FR FC LFE BL BR BC
    {0x637, "7.0", nullptr},  // FL FR FC BL BR SL SR
    {0x63F, "7.1", nullptr},  // FL FR FC LFE BL BR SL SR
};
constexpr uint32_t kLayoutCount = sizeof(kLayouts) / sizeof(kLayouts[0]);

// Names of the standard's speaker bits, lowest first.
constexpr const char* kSpeakerNames[] = {"FL",  "FR",  "FC",  "LFE", "BL",  "BR",  "FLC", "FRC", "BC",
                                         "SL",  "SR",  "TC",  "TFL", "TFC", "TFR", "TBL", "TBC", "TBR"};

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
  bool known = mask == 0;
  for (const Layout& layout : kLayouts) known = known || layout.mask == mask;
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

ConvResult ConvSpeakerName(uint32_t bit, const char** name) {
  if (!name) return kConvBadArgument;
  if (bit >= sizeof(kSpeakerNames) / sizeof(kSpeakerNames[0])) return kConvRefused;
  *name = kSpeakerNames[bit];
  return kConvOk;
}

ConvResult ConvLayout(uint32_t index, uint32_t* mask, const char** name, const char** alias) {
  if (!mask || !name || !alias) return kConvBadArgument;
  if (index >= kLayoutCount) return kConvRefused;
  *mask = kLayouts[index].mask;
  *name = kLayouts[index].name;
  *alias = kLayouts[index].alias;
  return kConvOk;
}

ConvResult ConvDefaultLayout(uint16_t channels, uint32_t* mask) {
  if (!mask) return kConvBadArgument;
  const uint32_t found = ConvDefaultMask(channels, channels == 6 || channels == 8 ? 1 : 0);
  if (found == 0) return kConvRefused;
  *mask = found;
  return kConvOk;
}
