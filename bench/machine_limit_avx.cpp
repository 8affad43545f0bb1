// Built with -mavx. Nothing but the loops lives here: a library template instantiated in this
// file could be merged by the linker into code that runs without AVX.
#include <immintrin.h>

namespace {

// Twelve independent chains per kind: more than latency times issue width on current cores,
// so throughput, not latency, is measured.
template <int kMul, int kAdd>
float Spin(long rounds) {
  __m256 m[kMul > 0 ? kMul : 1], a[kAdd > 0 ? kAdd : 1];
  for (__m256& v : m) v = _mm256_set1_ps(1.0f);
  for (__m256& v : a) v = _mm256_set1_ps(0.0f);
  const __m256 scale = _mm256_set1_ps(1.0000001f), step = _mm256_set1_ps(1e-7f);
  for (long r = 0; r < rounds; ++r) {
#pragma GCC unroll 12
    for (int i = 0; i < kMul; ++i) m[i] = _mm256_mul_ps(m[i], scale);
#pragma GCC unroll 12
    for (int i = 0; i < kAdd; ++i) a[i] = _mm256_add_ps(a[i], step);
  }
  float sink = 0;  // keeps the chains alive
  for (__m256& v : m) sink += _mm256_cvtss_f32(v);
  for (__m256& v : a) sink += _mm256_cvtss_f32(v);
  return sink;
}

}  // namespace

// kind 0: 12 multiply chains; 1: 12 add chains; 2: 6 of each. Returns a value to keep.
float MachineSpinAvx(int kind, long rounds) {
  if (kind == 0) return Spin<12, 0>(rounds);
  if (kind == 1) return Spin<0, 12>(rounds);
  return Spin<6, 6>(rounds);
}
