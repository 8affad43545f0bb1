#include "engine/mix/downmix_matrix.h"

#include "engine/mix/downmix_table.h"
#include "engine/mix/speakers.h"

namespace {

constexpr uint32_t kMonoMask = 0x4;    // FC
constexpr float kCentreBoost = 1.4142f;  // +3 dB for a centre that has no speaker of its own

// Scales the whole matrix by 1 / (largest column value). The column value is the column's largest
// weight (peak) or its sum in row order. The column values, the norm and its inverse stay in long
// double; each weight is rounded to float once, after the product.
void Normalise(float* matrix, uint32_t inCount, uint32_t outCount, bool peak) {
  long double norm = 0.0L;
  for (uint32_t j = 0; j < outCount; ++j) {
    long double column = 0.0L;
    for (uint32_t i = 0; i < inCount; ++i) {
      const long double w = matrix[i * outCount + j];
      if (!peak) {
        column += w;
      } else if (w >= column) {
        column = w;
      }
    }
    if (column > norm) norm = column;
  }
  // Every supported pair has a positive weight in some column, so norm > 0 here.
  const long double scale = 1.0L / norm;
  for (uint32_t k = 0; k < inCount * outCount; ++k) {
    matrix[k] = static_cast<float>(matrix[k] * scale);
  }
}

}  // namespace

bool ConvBuildDownmixMatrix(uint32_t inMask, uint32_t outMask, float* matrix, uint8_t centreBoost,
                            uint8_t peakNormalise) {
  const uint32_t inCount = ConvChannelCount(inMask);
  const uint32_t outCount = ConvChannelCount(outMask);
  if (outCount == 1) outMask = kMonoMask;
  for (uint32_t k = 0; k < inCount * outCount; ++k) matrix[k] = 0.0f;

  const DownmixPair* pair = ConvFindDownmixPair(inMask, outMask);
  if (!pair) return false;

  // Both masks are known layouts here, so every position in the pair has a channel.
  SpeakerTable in = {}, out = {};
  ConvSpeakerTable(inMask, in);
  ConvSpeakerTable(outMask, out);
  auto set = [&](uint8_t q, uint8_t p, float w) { matrix[in[p] * outCount + out[q]] = w; };
  for (const DownmixTerm& t : pair->terms) {
    if (t.weight == 0.0f) break;
    set(t.out, t.in, t.weight);
    const uint8_t mirrored = ConvMirrorPosition(t.out);
    if (mirrored != t.out) set(mirrored, ConvMirrorPosition(t.in), t.weight);
  }

  if (centreBoost == 1 && in[kSpeakerFC] >= 0 && out[kSpeakerFC] < 0) {
    float* row = matrix + in[kSpeakerFC] * outCount;
    for (uint32_t j = 0; j < outCount; ++j) row[j] *= kCentreBoost;
  }
  Normalise(matrix, inCount, outCount, peakNormalise != 0);
  return true;
}
