#include <immintrin.h>

#include "engine/resample/kernel_loop.h"

// Lanes 0-3 of an accumulator are the sse kernel's first 4-lane sum and lanes 4-7 its second, and
// every product and sum is rounded exactly as there (separate multiplies and adds, no fused
// multiply-add), so the results have the same bits. Speed comes from independent chains that
// share their coefficient loads and hide the latency of the adds: in 32-bit code (eight YMM
// registers) two outputs times two channels per pass, four accumulators and two coefficient
// registers; in 64-bit code four outputs times two channels, where the loop is bound by its loads.

namespace {

// One dot product from its accumulator: a = lanes 0-3 + lanes 4-7, (a0 + a2) + (a1 + a3), then
// the taps after the last whole block one at a time.
inline float Finish(__m256 acc, const float* row, const float* x, int32_t whole, int32_t taps) {
  const __m128 a = _mm_add_ps(_mm256_castps256_ps128(acc), _mm256_extractf128_ps(acc, 1));
  const __m128 b = _mm_add_ps(a, _mm_movehl_ps(a, a));
  float sum = _mm_cvtss_f32(_mm_add_ss(b, _mm_shuffle_ps(b, b, 1)));
  for (int32_t j = whole; j < taps; ++j) sum += row[j] * x[j];
  return sum;
}

inline __m256 Term(__m256 acc, __m256 coef, const float* x) {
  return _mm256_add_ps(acc, _mm256_mul_ps(coef, _mm256_loadu_ps(x)));
}

// Two independent dot products.
void Pair(const float* r0, const float* x0, const float* r1, const float* x1, int32_t taps,
          float* out0, float* out1) {
  const int32_t whole = taps & ~7;
  __m256 s0 = _mm256_setzero_ps(), s1 = s0;
  for (int32_t j = 0; j < whole; j += 8) {
    s0 = Term(s0, _mm256_loadu_ps(r0 + j), x0 + j);
    s1 = Term(s1, _mm256_loadu_ps(r1 + j), x1 + j);
  }
  *out0 = Finish(s0, r0, x0, whole, taps);
  *out1 = Finish(s1, r1, x1, whole, taps);
}

float Single(const float* r, const float* x, int32_t taps) {
  const int32_t whole = taps & ~7;
  __m256 s = _mm256_setzero_ps();
  for (int32_t j = 0; j < whole; j += 8) s = Term(s, _mm256_loadu_ps(r + j), x + j);
  return Finish(s, r, x, whole, taps);
}

// Lane l of `v`, as a float.
template <int l>
float Lane(__m128 v) {
  return _mm_cvtss_f32(_mm_shuffle_ps(v, v, l));
}

// Rows r0 and r1, each against two windows: *out[k] = row . window for the four pairs. The four
// results are finished side by side, one chain per lane of a 4-lane register, each lane doing
// exactly the scalar steps of Finish: the tail products are formed 8 at a time from the last 8
// taps (in bounds, and the same float products), then added one at a time in order.
void Quad(const float* r0, const float* x00, const float* x01, const float* r1, const float* x10,
          const float* x11, int32_t taps, float* const out[4]) {
  const int32_t whole = taps & ~7;
  if (whole == 0) {  // rows shorter than one block: nothing to share
    *out[0] = Single(r0, x00, taps);
    *out[1] = Single(r0, x01, taps);
    *out[2] = Single(r1, x10, taps);
    *out[3] = Single(r1, x11, taps);
    return;
  }
  __m256 s00 = _mm256_setzero_ps(), s01 = s00, s10 = s00, s11 = s00;
  for (int32_t j = 0; j < whole; j += 8) {
    const __m256 k0 = _mm256_loadu_ps(r0 + j);
    const __m256 k1 = _mm256_loadu_ps(r1 + j);
    s00 = Term(s00, k0, x00 + j);
    s01 = Term(s01, k0, x01 + j);
    s10 = Term(s10, k1, x10 + j);
    s11 = Term(s11, k1, x11 + j);
  }
  // a = lanes 0-3 + lanes 4-7 for each chain, transposed so that register m holds a_m of all four
  // chains; then (a0 + a2) + (a1 + a3) lane by lane.
  __m128 a0 = _mm_add_ps(_mm256_castps256_ps128(s00), _mm256_extractf128_ps(s00, 1));
  __m128 a1 = _mm_add_ps(_mm256_castps256_ps128(s01), _mm256_extractf128_ps(s01, 1));
  __m128 a2 = _mm_add_ps(_mm256_castps256_ps128(s10), _mm256_extractf128_ps(s10, 1));
  __m128 a3 = _mm_add_ps(_mm256_castps256_ps128(s11), _mm256_extractf128_ps(s11, 1));
  _MM_TRANSPOSE4_PS(a0, a1, a2, a3);
  __m128 sum = _mm_add_ps(_mm_add_ps(a0, a2), _mm_add_ps(a1, a3));
  const int32_t tail = taps - whole;
  if (tail != 0) {
    const int32_t last = taps - 8;
    const __m256 k0 = _mm256_loadu_ps(r0 + last);
    const __m256 k1 = _mm256_loadu_ps(r1 + last);
    const __m256 p0 = _mm256_mul_ps(k0, _mm256_loadu_ps(x00 + last));
    const __m256 p1 = _mm256_mul_ps(k0, _mm256_loadu_ps(x01 + last));
    const __m256 p2 = _mm256_mul_ps(k1, _mm256_loadu_ps(x10 + last));
    const __m256 p3 = _mm256_mul_ps(k1, _mm256_loadu_ps(x11 + last));
    // 4 x 8 transpose: t[l] holds product l of the four chains; the tail is l = 8-tail .. 7.
    const __m256 u0 = _mm256_unpacklo_ps(p0, p1), u1 = _mm256_unpackhi_ps(p0, p1);
    const __m256 u2 = _mm256_unpacklo_ps(p2, p3), u3 = _mm256_unpackhi_ps(p2, p3);
    const __m256 v0 = _mm256_shuffle_ps(u0, u2, 0x44), v1 = _mm256_shuffle_ps(u0, u2, 0xEE);
    const __m256 v2 = _mm256_shuffle_ps(u1, u3, 0x44), v3 = _mm256_shuffle_ps(u1, u3, 0xEE);
    const __m128 t[8] = {_mm256_castps256_ps128(v0), _mm256_castps256_ps128(v1),
                         _mm256_castps256_ps128(v2), _mm256_castps256_ps128(v3),
                         _mm256_extractf128_ps(v0, 1), _mm256_extractf128_ps(v1, 1),
                         _mm256_extractf128_ps(v2, 1), _mm256_extractf128_ps(v3, 1)};
    for (int32_t l = 8 - tail; l < 8; ++l) sum = _mm_add_ps(sum, t[l]);
  }
  *out[0] = Lane<0>(sum);
  *out[1] = Lane<1>(sum);
  *out[2] = Lane<2>(sum);
  *out[3] = Lane<3>(sum);
}

// 64-bit code has sixteen vector registers, enough for the eight-chain passes below; 32-bit code
// has eight and keeps to two outputs per pass. Both give the same bits.
constexpr bool kSixteenVectorRegisters = sizeof(void*) == 8;

// Sixteen YMM registers: four outputs times two channels per pass, eight chains. The history
// loads, many of them across cache lines, bind the loop; four outputs on one row need one
// coefficient load per block for the eight chains, and their finishing runs 8 lanes wide.

// Four 8-float inputs a..d transposed in place within each 128-bit half: afterwards a holds
// element 0 (low half) and 4 (high half) of the four inputs, b elements 1 | 5, c 2 | 6, d 3 | 7.
inline void Transpose4x2(__m256& a, __m256& b, __m256& c, __m256& d) {
  const __m256 u0 = _mm256_unpacklo_ps(a, b), u1 = _mm256_unpackhi_ps(a, b);
  const __m256 u2 = _mm256_unpacklo_ps(c, d), u3 = _mm256_unpackhi_ps(c, d);
  a = _mm256_shuffle_ps(u0, u2, 0x44);
  b = _mm256_shuffle_ps(u0, u2, 0xEE);
  c = _mm256_shuffle_ps(u1, u3, 0x44);
  d = _mm256_shuffle_ps(u1, u3, 0xEE);
}

// 8 x 8 transpose: afterwards v[l] holds element l of every input v[k], in lane k.
inline void Transpose8(__m256 (&v)[8]) {
  Transpose4x2(v[0], v[1], v[2], v[3]);
  Transpose4x2(v[4], v[5], v[6], v[7]);
  const __m256 w0 = v[0], w1 = v[1], w2 = v[2], w3 = v[3];
  v[0] = _mm256_permute2f128_ps(w0, v[4], 0x20);
  v[1] = _mm256_permute2f128_ps(w1, v[5], 0x20);
  v[2] = _mm256_permute2f128_ps(w2, v[6], 0x20);
  v[3] = _mm256_permute2f128_ps(w3, v[7], 0x20);
  v[4] = _mm256_permute2f128_ps(w0, v[4], 0x31);
  v[5] = _mm256_permute2f128_ps(w1, v[5], 0x31);
  v[6] = _mm256_permute2f128_ps(w2, v[6], 0x31);
  v[7] = _mm256_permute2f128_ps(w3, v[7], 0x31);
}

// Lanes 0-3 + lanes 4-7 of u (result's low half) and of v (high half).
inline __m256 Halves(__m256 u, __m256 v) {
  return _mm256_add_ps(_mm256_permute2f128_ps(u, v, 0x20), _mm256_permute2f128_ps(u, v, 0x31));
}

// Eight coefficients in a register of their own. Loads bind the loop below; left to itself the
// compiler folds a coefficient load into each of its two multiplies, loading it twice.
inline __m256 Coefs(const float* p) {
  __m256 k = _mm256_loadu_ps(p);
  __asm__("" : "+x"(k));
  return k;
}

// Eight dot products, chain k = row r[k / 2] against window x[k]; lane k of the result is chain
// k's sum, finished lane by lane with exactly the scalar steps of Finish (as in Quad). taps >= 8.
// kOneRow: the four rows are r[0], which then costs one load per block instead of four.
template <bool kOneRow>
__m256 Oct(const float* const r[4], const float* const x[8], int32_t taps) {
  const int32_t whole = taps & ~7;
  const float* r0 = r[0];
  const float *r1 = kOneRow ? r0 : r[1], *r2 = kOneRow ? r0 : r[2], *r3 = kOneRow ? r0 : r[3];
  const float *x0 = x[0], *x1 = x[1], *x2 = x[2], *x3 = x[3];
  const float *x4 = x[4], *x5 = x[5], *x6 = x[6], *x7 = x[7];
  __m256 s0 = _mm256_setzero_ps(), s1 = s0, s2 = s0, s3 = s0, s4 = s0, s5 = s0, s6 = s0, s7 = s0;
  for (int32_t j = 0; j < whole; j += 8) {
    const __m256 k0 = Coefs(r0 + j), k1 = kOneRow ? k0 : Coefs(r1 + j);
    s0 = Term(s0, k0, x0 + j);
    s1 = Term(s1, k0, x1 + j);
    s2 = Term(s2, k1, x2 + j);
    s3 = Term(s3, k1, x3 + j);
    const __m256 k2 = kOneRow ? k0 : Coefs(r2 + j), k3 = kOneRow ? k0 : Coefs(r3 + j);
    s4 = Term(s4, k2, x4 + j);
    s5 = Term(s5, k2, x5 + j);
    s6 = Term(s6, k3, x6 + j);
    s7 = Term(s7, k3, x7 + j);
  }
  // a = lanes 0-3 + lanes 4-7, chains k and k+4 side by side in a_k; transposed, a_m holds a's
  // lane m of every chain; then (a0 + a2) + (a1 + a3).
  __m256 a0 = Halves(s0, s4), a1 = Halves(s1, s5), a2 = Halves(s2, s6), a3 = Halves(s3, s7);
  Transpose4x2(a0, a1, a2, a3);
  __m256 sum = _mm256_add_ps(_mm256_add_ps(a0, a2), _mm256_add_ps(a1, a3));
  const int32_t tail = taps - whole;
  if (tail == 0) return sum;
  const int32_t last = taps - 8;
  const __m256 q0 = _mm256_loadu_ps(r0 + last), q1 = _mm256_loadu_ps(r1 + last);
  const __m256 q2 = _mm256_loadu_ps(r2 + last), q3 = _mm256_loadu_ps(r3 + last);
  __m256 p[8] = {_mm256_mul_ps(q0, _mm256_loadu_ps(x0 + last)),
                 _mm256_mul_ps(q0, _mm256_loadu_ps(x1 + last)),
                 _mm256_mul_ps(q1, _mm256_loadu_ps(x2 + last)),
                 _mm256_mul_ps(q1, _mm256_loadu_ps(x3 + last)),
                 _mm256_mul_ps(q2, _mm256_loadu_ps(x4 + last)),
                 _mm256_mul_ps(q2, _mm256_loadu_ps(x5 + last)),
                 _mm256_mul_ps(q3, _mm256_loadu_ps(x6 + last)),
                 _mm256_mul_ps(q3, _mm256_loadu_ps(x7 + last))};
  Transpose8(p);  // p[l]: product l of the last 8 taps of every chain; the tail is 8-tail .. 7
  switch (tail) {  // in order, the first tail product first
    case 7: sum = _mm256_add_ps(sum, p[1]); [[fallthrough]];
    case 6: sum = _mm256_add_ps(sum, p[2]); [[fallthrough]];
    case 5: sum = _mm256_add_ps(sum, p[3]); [[fallthrough]];
    case 4: sum = _mm256_add_ps(sum, p[4]); [[fallthrough]];
    case 3: sum = _mm256_add_ps(sum, p[5]); [[fallthrough]];
    case 2: sum = _mm256_add_ps(sum, p[6]); [[fallthrough]];
    default: sum = _mm256_add_ps(sum, p[7]);
  }
  return sum;
}

// Up-sampling at phase 0 copies the input sample; filtering it first costs one output in L.
void CopyAtPhaseZero(const ConvResampleJob* job, const KernelCursor& a, int32_t i) {
  if (job->M > job->L || a.phase != 0) return;
  for (int32_t c = 0; c < job->channels; ++c) job->out[c][i] = job->hist[c][a.pos + job->K - 1];
}

const float* Row(const ConvResampleJob* job, const KernelCursor& at) {
  return job->coefs + uint64_t{at.phase} * static_cast<uint32_t>(job->stride);
}

// Outputs i and i+1 (cursors a and b) for every channel.
void TwoOutputs(const ConvResampleJob* job, const KernelCursor& a, const KernelCursor& b, int32_t i) {
  const float* ra = Row(job, a);
  const float* rb = Row(job, b);
  int32_t c = 0;
  for (; c + 2 <= job->channels; c += 2) {
    const float* h0 = job->hist[c];
    const float* h1 = job->hist[c + 1];
    float* const out[4] = {&job->out[c][i], &job->out[c + 1][i], &job->out[c][i + 1],
                           &job->out[c + 1][i + 1]};
    Quad(ra, h0 + a.pos, h1 + a.pos, rb, h0 + b.pos, h1 + b.pos, job->taps, out);
  }
  if (c < job->channels) {
    const float* h = job->hist[c];
    Pair(ra, h + a.pos, rb, h + b.pos, job->taps, &job->out[c][i], &job->out[c][i + 1]);
  }
}

// Four outputs for every channel, copies at phase 0 included. Output i is at cursor a; with
// kOneRow the others are i + L, i + 2L, i + 3L, which have a's phase and lie M input samples
// apart, otherwise i + 1, i + 2, i + 3.
template <bool kOneRow>
void FourOutputs(const ConvResampleJob* job, KernelCursor a, int32_t i) {
  const float* r[4];
  int64_t pos[4];
  uint32_t phase[4];
  int32_t at[4];
  for (int o = 0; o < 4; ++o) {
    r[o] = Row(job, a);
    pos[o] = a.pos;
    phase[o] = a.phase;
    at[o] = i + o * (kOneRow ? static_cast<int32_t>(job->L) : 1);
    if (kOneRow) {
      a.pos += job->M;
    } else {
      a.Advance();
    }
  }
  int32_t c = 0;
  for (; job->taps >= 8 && c + 2 <= job->channels; c += 2) {
    const float* x[8];
    for (int o = 0; o < 4; ++o) {
      x[2 * o] = job->hist[c] + pos[o];
      x[2 * o + 1] = job->hist[c + 1] + pos[o];
    }
    const __m256 sums = Oct<kOneRow>(r, x, job->taps);
    const __m128 lo = _mm256_castps256_ps128(sums), hi = _mm256_extractf128_ps(sums, 1);
    float *out0 = job->out[c], *out1 = job->out[c + 1];
    out0[at[0]] = Lane<0>(lo), out1[at[0]] = Lane<1>(lo);
    out0[at[1]] = Lane<2>(lo), out1[at[1]] = Lane<3>(lo);
    out0[at[2]] = Lane<0>(hi), out1[at[2]] = Lane<1>(hi);
    out0[at[3]] = Lane<2>(hi), out1[at[3]] = Lane<3>(hi);
  }
  for (; c < job->channels; ++c) {  // an odd channel, or rows shorter than one block
    const float* h = job->hist[c];
    for (int o = 0; o < 4; o += 2) {
      Pair(r[o], h + pos[o], r[o + 1], h + pos[o + 1], job->taps, &job->out[c][at[o]],
           &job->out[c][at[o + 1]]);
    }
  }
  if (job->M > job->L) return;
  for (int o = 0; o < 4; ++o) {  // up-sampling at phase 0: the input sample itself
    if (phase[o] != 0) continue;
    for (c = 0; c < job->channels; ++c) job->out[c][at[o]] = job->hist[c][pos[o] + job->K - 1];
  }
}

void OneOutput(const ConvResampleJob* job, const KernelCursor& a, int32_t i) {
  const float* r = Row(job, a);
  int32_t c = 0;
  for (; c + 2 <= job->channels; c += 2) {
    Pair(r, job->hist[c] + a.pos, r, job->hist[c + 1] + a.pos, job->taps, &job->out[c][i],
         &job->out[c + 1][i]);
  }
  if (c < job->channels) job->out[c][i] = Single(r, job->hist[c] + a.pos, job->taps);
}

}  // namespace

void ConvResampleKernel_avx(const ConvResampleJob* job) {
  KernelCursor a(job), b(job);
  b.Advance();
  int32_t i = 0;
  if constexpr (kSixteenVectorRegisters) {
    // Outputs i and i + L share a row: runs of 4L outputs go as L passes over four outputs L
    // apart, the rest four consecutive outputs at a time.
    const int64_t run = 4 * int64_t{job->L};
    for (; i + run <= job->frames; i += static_cast<int32_t>(run)) {
      for (uint32_t j = 0; j < job->L; ++j, a.Advance()) {
        FourOutputs<true>(job, a, i + static_cast<int32_t>(j));
      }
      a.pos += 3 * int64_t{job->M};  // from output i + L on to i + 4L, at the same phase
    }
    for (; i + 4 <= job->frames; i += 4) {
      FourOutputs<false>(job, a, i);
      for (int o = 0; o < 4; ++o) a.Advance();
    }
    b = a;
    b.Advance();
  }
  for (; i + 2 <= job->frames; i += 2) {
    TwoOutputs(job, a, b, i);
    CopyAtPhaseZero(job, a, i);
    CopyAtPhaseZero(job, b, i + 1);
    a.Advance(), a.Advance();
    b.Advance(), b.Advance();
  }
  if (i < job->frames) {
    OneOutput(job, a, i);
    CopyAtPhaseZero(job, a, i);
  }
}
