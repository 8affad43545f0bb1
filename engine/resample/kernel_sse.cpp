#include <xmmintrin.h>

#include "engine/resample/kernel_loop.h"

// Two channels share each pass over a row: their sums are independent chains, which hides the
// latency of the adds, and the coefficients are loaded once for both.

namespace {

struct Sums {
  __m128 low = _mm_setzero_ps();   // taps 8b .. 8b+3 of every block b
  __m128 high = _mm_setzero_ps();  // taps 8b+4 .. 8b+7
};

inline void Add(Sums* s, __m128 kLow, __m128 kHigh, const float* x) {
  s->low = _mm_add_ps(s->low, _mm_mul_ps(kLow, _mm_loadu_ps(x)));
  s->high = _mm_add_ps(s->high, _mm_mul_ps(kHigh, _mm_loadu_ps(x + 4)));
}

// a = low + high lane by lane, (a0 + a2) + (a1 + a3), then the taps after the last whole block
// one at a time in order.
inline float Finish(const Sums& s, const float* row, const float* x, int32_t whole, int32_t taps) {
  const __m128 a = _mm_add_ps(s.low, s.high);
  const __m128 b = _mm_add_ps(a, _mm_movehl_ps(a, a));
  float sum = _mm_cvtss_f32(_mm_add_ss(b, _mm_shuffle_ps(b, b, 1)));
  for (int32_t j = whole; j < taps; ++j) sum += row[j] * x[j];
  return sum;
}

float Dot(const float* row, const float* x, int32_t taps) {
  const int32_t whole = taps & ~7;
  Sums s;
  for (int32_t j = 0; j < whole; j += 8) Add(&s, _mm_loadu_ps(row + j), _mm_loadu_ps(row + j + 4), x + j);
  return Finish(s, row, x, whole, taps);
}

void Dot2(const float* row, const float* x0, const float* x1, int32_t taps, float* out0, float* out1) {
  const int32_t whole = taps & ~7;
  Sums s0, s1;
  for (int32_t j = 0; j < whole; j += 8) {
    const __m128 kLow = _mm_loadu_ps(row + j), kHigh = _mm_loadu_ps(row + j + 4);
    Add(&s0, kLow, kHigh, x0 + j);
    Add(&s1, kLow, kHigh, x1 + j);
  }
  *out0 = Finish(s0, row, x0, whole, taps);
  *out1 = Finish(s1, row, x1, whole, taps);
}

}  // namespace

void ConvResampleKernel_sse(const ConvResampleJob* job) {
  const bool copyPhase0 = CopiesPhaseZero(job);
  KernelCursor at(job);
  for (int32_t i = 0; i < job->frames; ++i, at.Advance()) {
    const int32_t channels = job->channels;
    if (copyPhase0 && at.phase == 0) {
      for (int32_t c = 0; c < channels; ++c) Out(job, c, i) = PhaseZeroSample(job, job->hist[c] + at.pos);
      continue;
    }
    const float* row = ConvCoefRow(job->coefs, job->stride, at.phase);
    int32_t c = 0;
    for (; c + 2 <= channels; c += 2) {
      Dot2(row, job->hist[c] + at.pos, job->hist[c + 1] + at.pos, job->taps, &Out(job, c, i),
           &Out(job, c + 1, i));
    }
    if (c < channels) Out(job, c, i) = Dot(row, job->hist[c] + at.pos, job->taps);
  }
}
