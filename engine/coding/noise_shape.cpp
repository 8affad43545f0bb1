/*
 * Holds the error filter's two coefficient sets and advances it one input at a time; loading must
 * follow clearing, which wipes the coefficients too.
 */
#include "engine/coding/noise_shape.h"

#include "engine/conv.h"

namespace {

// Set 1 shapes the error by 1 - 1.623 z^-1 + 0.982 z^-2 - 0.109 z^-3; set 2 has a feedback term.
constexpr float kSet1[4] = {1.623f, -0.982f, 0.109f, 0.0f};
constexpr float kSet2[4] = {2.245f, -0.644f, 0.0f, 0.91f};

}  // namespace

void ConvShaperClear(ConvNoiseShaper* shaper) { *shaper = ConvNoiseShaper{}; }

void ConvShaperLoad(ConvNoiseShaper* shaper, uint32_t flags) {
  const float* set = (flags & kConvFlagShape1) ? kSet1 : (flags & kConvFlagShape2) ? kSet2 : nullptr;
  if (!set) return;
  // Only the coefficients change; the history in x1, x2 and y1 stays.
  for (ConvShapeFilter& f : shaper->filter) {
    f.c0 = set[0];
    f.c1 = set[1];
    f.c2 = set[2];
    f.c3 = set[3];
  }
}

// With set 1 and cleared history, inputs 1, 0, 0 return about 1.623, -0.982, 0.109.
long double ConvShapeStep(ConvShapeFilter* f, long double e) {
  const long double s = f->c0 * e + static_cast<long double>(f->c1) * f->x1 +
                        static_cast<long double>(f->c2) * f->x2 - static_cast<long double>(f->c3) * f->y1;
  // x1 must move on before e overwrites it.
  f->x2 = f->x1;
  f->x1 = static_cast<float>(e);
  f->y1 = static_cast<float>(s);
  return s;
}
