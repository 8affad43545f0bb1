// What the up-mix builds once per open: the passive matrix, the surround taps, the panning table
// and the analysis filters.
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "engine/mix/pair_pan.h"
#include "engine/mix/upmix.h"
#include "engine/numeric/numeric.h"

namespace {

constexpr uint32_t kQuad = 0x33;  // FL FR BL BR: its backs feed derived sides, and it has no centre

bool Has(uint32_t mask, SpeakerPosition p) { return (mask & kSpeakerBits[p]) != 0; }

// Where a derived output takes its weights: pairs of (input position, weight).
struct Feed {
  SpeakerPosition from;
  float weight;
};

}  // namespace

void ConvUpmixStaticMatrix(const ConvUpmixState* up, uint32_t inChannels, uint32_t outChannels, uint32_t inMask,
                           uint32_t outMask, float* matrix, float* direct, bool louderCentre) {
  std::memset(matrix, 0, sizeof(float) * inChannels * outChannels);
  std::memset(direct, 0, sizeof(float) * outChannels);
  if (inChannels == 1) {
    for (uint32_t j = 0; j < outChannels; ++j) matrix[j] = 1.0f;
    return;
  }
  const auto set = [&](SpeakerPosition from, int32_t column, float weight) {
    matrix[up->inputPositions[from] * static_cast<int32_t>(outChannels) + column] = weight;
  };
  const bool quad = inMask == kQuad;
  for (int p = 0; p < kSpeakerPositions; ++p) {
    const SpeakerPosition pos = static_cast<SpeakerPosition>(p);
    if (!Has(outMask, pos)) continue;
    const int32_t column = up->outputPositions[p];
    if (Has(inMask, pos)) {
      set(pos, column, 1.0f);
      direct[column] = 1.0f;
      continue;
    }
    // The weights of a derived output; the constants are the single-precision values they name.
    const float centre = 0.6f * (louderCentre ? 1.4142f : 1.0f) * (quad ? 0.5f : 1.0f);
    const bool backCentre = Has(inMask, kSpeakerBC);
    Feed feeds[4] = {};
    int count = 0;
    const auto feed = [&](SpeakerPosition from, float weight) { feeds[count++] = {from, weight}; };
    switch (pos) {
      case kSpeakerFC: feed(kSpeakerFL, centre), feed(kSpeakerFR, centre); break;
      case kSpeakerLFE:
        for (uint32_t i = 0; i < inChannels; ++i) matrix[i * outChannels + column] = 1.0f / inChannels;
        break;
      case kSpeakerBL:
        if (backCentre) feed(kSpeakerBC, 0.5f);
        else feed(kSpeakerFL, 0.5f), feed(kSpeakerFR, -0.4f);
        break;
      case kSpeakerBR:
        if (backCentre) feed(kSpeakerBC, -0.5f);
        else feed(kSpeakerFL, -0.4f), feed(kSpeakerFR, 0.5f);
        break;
      case kSpeakerBC: feed(kSpeakerFL, 0.5f), feed(kSpeakerFR, -0.5f); break;
      case kSpeakerSL:
        if (quad) feed(kSpeakerFL, 0.49984902f), feed(kSpeakerBL, 0.612262f), feed(kSpeakerFR, -0.49984902f),
            feed(kSpeakerBR, -0.612262f);
        else feed(kSpeakerFL, 0.707f), feed(kSpeakerFR, -0.33229f);
        break;
      case kSpeakerSR:
        if (quad) feed(kSpeakerFR, 0.49984902f), feed(kSpeakerBR, 0.612262f), feed(kSpeakerFL, -0.49984902f),
            feed(kSpeakerBL, -0.612262f);
        else feed(kSpeakerFL, -0.33229f), feed(kSpeakerFR, 0.707f);
        break;
      default: break;
    }
    for (int k = 0; k < count; ++k) set(feeds[k].from, column, feeds[k].weight);
  }
}

void ConvSurroundTaps(const ConvUpmixState* up, uint32_t inChannels, uint32_t outChannels, uint32_t inMask,
                      uint32_t outMask, uint32_t rate, ConvSurroundTap* taps) {
  for (uint32_t s = 0; s < up->surroundCount; ++s) taps[s] = ConvSurroundTap{1.0f, 0.0f, 0, 0};
  if (inChannels == 1) return;
  // Frames of a delay: a single-precision constant times the rate, truncated.
  const auto frames = [rate](float seconds) { return static_cast<int32_t>(static_cast<double>(seconds) * rate); };
  const int32_t oldest = up->delayLength - 1;
  const int32_t first = static_cast<int32_t>(outChannels - up->surroundCount);
  for (SpeakerPosition p : {kSpeakerBL, kSpeakerBR, kSpeakerBC, kSpeakerSL, kSpeakerSR}) {
    if (!Has(outMask, p)) continue;
    ConvSurroundTap& tap = taps[up->outputPositions[p] - first];
    const bool back = p == kSpeakerBL || p == kSpeakerBR;
    if (Has(inMask, p)) {
      // A carried back passes as it is; a carried back centre or side waits as long as the line
      // allows.
      tap.delay0 = back ? 0 : oldest;
      continue;
    }
    tap.gain1 = 1.0f;
    if (back) {
      tap.delay0 = frames(0.0077f);
      tap.delay1 = tap.delay0 + frames(0.011f);
    } else if (p == kSpeakerBC) {
      tap.delay0 = frames(0.0091f);
      tap.delay1 = tap.delay0 + frames(0.013f);
    } else {
      // A derived side already holds the carried back of its own side: no second, negative tap.
      tap.gain1 = Has(inMask, p == kSpeakerSL ? kSpeakerBL : kSpeakerBR) ? 0.0f : -1.0f;
      tap.delay0 = frames(0.0058f);
      tap.delay1 = tap.delay0 + frames(0.009f);
    }
  }
}

void ConvPanTable(uint32_t outMask, uint32_t outChannels, float* panTable, float* rowSum) {
  SpeakerCoord coords[kSpeakerPositions] = {};
  ConvSpeakerCoords(outMask, coords);
  double azimuths[kSpeakerPositions];
  for (uint32_t j = 0; j < outChannels; ++j) azimuths[j] = ConvAtan2(coords[j].x, coords[j].y);

  long double columnSums[kSpeakerPositions] = {};
  for (uint32_t k = 0; k < kUpmixDirections; ++k) {
    // The histogram's directions span the circle from behind (-pi) round to behind; the front half
    // is squeezed into the +-30 degrees between the front speakers, the back half spread over the
    // rest of each side.
    const double a = static_cast<double>(k) * 0.015873017f * 6.2831855f - 3.1415927f;
    double theta;
    if (std::fabs(a) < 1.5707964f) {
      theta = a * 0.5235983f * 0.63661975f;
    } else {
      const double v = (2.0 * std::fabs(a) - 3.1415927f) * 0.8333335f + 0.5235983f;
      theta = a > 0.0 ? v : -v;
    }
    float* row = panTable + k * outChannels;
    std::memset(row, 0, sizeof(float) * outChannels);
    ConvPairPan(static_cast<float>(theta), row, azimuths, outChannels);
    for (uint32_t j = 0; j < outChannels; ++j) columnSums[j] += row[j];
  }
  const int32_t lfe = Has(outMask, kSpeakerLFE) ? ConvChannelCount(outMask & 0x7) : -1;
  if (lfe >= 0) {
    // The LFE takes an even share of every direction.
    for (uint32_t k = 0; k < kUpmixDirections; ++k) panTable[k * outChannels + lfe] = 0.015625f;
    columnSums[lfe] = 1.0L;
  }
  for (uint32_t k = 0; k < kUpmixDirections; ++k) {
    float* row = panTable + k * outChannels;
    long double sum = 0.0L;
    for (uint32_t j = 0; j < outChannels; ++j) {
      // Every column of a known layout has a positive sum; an unknown mask (a one-channel input,
      // which never steers) may leave one empty.
      if (columnSums[j] > 0.0L) row[j] = static_cast<float>(row[j] / columnSums[j]);
      sum += row[j];
    }
    rowSum[k] = static_cast<float>(sum);
  }
}

void ConvHighPassInit(ConvHighPass* filter, uint32_t rate, uint32_t cutoff) {
  *filter = ConvHighPass{};
  const int64_t nyquistBelow = static_cast<int64_t>(rate / 2) - 1;
  const double fc = static_cast<double>(cutoff < nyquistBelow ? cutoff : nyquistBelow);
  const double k = static_cast<float>(ConvTan(static_cast<double>(3.1415927f) * fc / rate));
  const double q = static_cast<float>(static_cast<double>(1.4142135f) * k);
  const double b0 = 1.0 / (k * k + q + 1.0);
  filter->b0 = static_cast<float>(b0);
  filter->a1 = static_cast<float>(2.0 * (k * k - 1.0) * b0);
  filter->a2 = static_cast<float>((k * k + 1.0 - q) * b0);
}
