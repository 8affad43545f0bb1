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

// The kernel's own shape: twelve sums, each adding per round the product of a coefficient
// register and eight samples loaded from the first-level cache. Twelve chains of three-cycle
// adds leave the units, not the latency, as the bound; a multiply feeding each add keeps the
// multiplies off the chains, as in the kernel.
float Products(long rounds) {
  alignas(32) static float samples[12 * 8];
  for (int i = 0; i < 12 * 8; ++i) samples[i] = 1e-3f * static_cast<float>(i);
  __m256 s[12];
  for (__m256& v : s) v = _mm256_setzero_ps();
  const __m256 k = _mm256_set1_ps(0.999f);
  const float* p = samples;
  for (long r = 0; r < rounds; ++r) {
    __asm__("" : "+r"(p));  // every round loads its samples again, as the kernel's loop does
#pragma GCC unroll 12
    for (int i = 0; i < 12; ++i) s[i] = _mm256_add_ps(s[i], _mm256_mul_ps(k, _mm256_load_ps(p + 8 * i)));
  }
  float sink = 0;
  for (__m256& v : s) sink += _mm256_cvtss_f32(v);
  return sink;
}

}  // namespace

// kind 0: 12 multiply chains; 1: 12 add chains; 2: 12 sums of products (12 multiplies and 12
// adds a round). Returns a value to keep.
float MachineSpinAvx(int kind, long rounds) {
  if (kind == 0) return Spin<12, 0>(rounds);
  if (kind == 1) return Spin<0, 12>(rounds);
  return Products(rounds);
}
