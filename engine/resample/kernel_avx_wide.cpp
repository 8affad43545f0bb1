// The AVX kernel's passes for 64-bit code: sixteen YMM registers hold eight chains, four outputs
// times two channels, finished eight lanes wide. History loads bind the loop, and a load that
// crosses a cache line costs about twice another. With scratch memory each stretch of input is
// first copied twice, half a line apart, and every window is read from the copy where it crosses
// no line.
#include <algorithm>
#include <cstdint>

#include "engine/resample/kernel_avx_ops.h"

namespace {

// Where the windows of channels c and c+1 are read: window start `pos` of channel ch is at
// a[ch] + (pos - base), moved on by `shift` bytes when it starts more than 32 bytes into a line of
// `a` (a[ch] 64-byte aligned; shift 32 bytes modulo 64). In place: the histories, shift 0.
struct Windows {
  const float* a[2];
  int64_t base;
  uintptr_t shift;
};

// Chain k = 2 * output + channel: row r[k / 2] (r[0] for all with kOneRow), window x[k].
struct OctJob {
  const float* const* r;
  const float* x[8];
};

// The windows of output k (chains 2k and 2k+1) at window start `pos`. Branch-free: which copy a
// window comes from follows the data and would mispredict.
inline void SetWindows(OctJob* o, const Windows& w, int k, int64_t pos) {
  const int64_t d = pos - w.base;
  const uintptr_t move = (uintptr_t{0} - static_cast<uintptr_t>((d & 15) > 8)) & w.shift;
  o->x[2 * k] = reinterpret_cast<const float*>(reinterpret_cast<uintptr_t>(w.a[0] + d) + move);
  o->x[2 * k + 1] = reinterpret_cast<const float*>(reinterpret_cast<uintptr_t>(w.a[1] + d) + move);
}

Windows InPlace(const ConvResampleJob* job, int32_t c) {
  return {{job->hist[c], job->hist[c + 1]}, 0, 0};
}

// Copies history[c + ch][base .. base + span) of both channels twice: to a line start and half a
// line further on (areas of job->scratchStride floats: channel 0 at line starts, 0 and 1; channel
// 1, 2 and 3).
Windows Copies(const ConvResampleJob* job, int32_t c, int64_t base, int64_t span) {
  const int64_t area = job->scratchStride;
  Windows w = {{job->scratch, job->scratch + 2 * area}, base,
               static_cast<uintptr_t>(area + 8) * sizeof(float)};
  for (int ch = 0; ch < 2; ++ch) {
    const float* from = job->hist[c + ch] + base;
    float* first = job->scratch + 2 * ch * area;
    float* second = first + area + 8;
    int64_t q = 0;
    for (; q + 8 <= span; q += 8) {
      const __m256 v = _mm256_loadu_ps(from + q);
      _mm256_store_ps(first + q, v);
      _mm256_storeu_ps(second + q, v);
    }
    for (; q < span; ++q) first[q] = second[q] = from[q];
  }
  return w;
}

// Eight coefficients in a register of their own. Loads bind the loop below; left to itself the
// compiler folds a coefficient load into each of its two multiplies, loading it twice.
inline __m256 Coefs(const float* p) {
  __m256 k = _mm256_loadu_ps(p);
  __asm__("" : "+x"(k));
  return k;
}

// Products of four taps from `at` on, for chains k (low half) and k + 4 (high half).
template <bool kOneRow>
inline __m256 TailProducts(const OctJob& o, int k, int32_t at) {
  const __m256 coefs = kOneRow ? _mm256_broadcast_ps(reinterpret_cast<const __m128*>(o.r[0] + at))
                               : Load4x2(o.r[k >> 1] + at, o.r[2 + (k >> 1)] + at);
  return _mm256_mul_ps(coefs, Load4x2(o.x[k] + at, o.x[k + 4] + at));
}

// Adds the products of taps at + first .. at + 3 of every chain to `sum`, in tap order.
template <bool kOneRow>
inline __m256 AddTail(__m256 sum, const OctJob& o, int32_t at, int first) {
  __m256 t0 = TailProducts<kOneRow>(o, 0, at), t1 = TailProducts<kOneRow>(o, 1, at);
  __m256 t2 = TailProducts<kOneRow>(o, 2, at), t3 = TailProducts<kOneRow>(o, 3, at);
  Transpose4x2(t0, t1, t2, t3);  // t_l: product l of every chain, chain k in lane k
  switch (first) {
    case 0: sum = _mm256_add_ps(sum, t0); [[fallthrough]];
    case 1: sum = _mm256_add_ps(sum, t1); [[fallthrough]];
    case 2: sum = _mm256_add_ps(sum, t2); [[fallthrough]];
    default: return _mm256_add_ps(sum, t3);
  }
}

// The eight dot products; lane k of the result is chain k's sum, finished lane by lane with
// exactly the scalar steps of Finish. taps >= 8. Not inlined: the loop needs all the registers.
template <bool kOneRow>
[[gnu::noinline]] __m256 Oct(const OctJob& o, int32_t taps) {
  const int32_t whole = taps & ~7;
  const float *r0 = o.r[0], *r1 = kOneRow ? r0 : o.r[1];
  const float *r2 = kOneRow ? r0 : o.r[2], *r3 = kOneRow ? r0 : o.r[3];
  const float *x0 = o.x[0], *x1 = o.x[1], *x2 = o.x[2], *x3 = o.x[3];
  const float *x4 = o.x[4], *x5 = o.x[5], *x6 = o.x[6], *x7 = o.x[7];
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
  const __m256 sum = _mm256_add_ps(_mm256_add_ps(a0, a2), _mm256_add_ps(a1, a3));
  // The tail, four taps at a time from loads that stay inside the window: taps - 4 .. taps - 1
  // hold the last min(tail, 4) taps in their last lanes, whole .. whole + 3 the first 4 of more.
  const int32_t tail = taps - whole;
  if (tail == 0) return sum;
  if (tail <= 4) return AddTail<kOneRow>(sum, o, taps - 4, 4 - tail);
  return AddTail<kOneRow>(AddTail<kOneRow>(sum, o, whole, 0), o, taps - 4, 8 - tail);
}

// Lanes 2k and 2k+1 of `sums` (output k of both channels) to output at + k * spacing of
// channels c and c+1.
inline void StoreOct(const ConvResampleJob* job, int32_t c, int64_t at, int64_t spacing, __m256 sums) {
  const __m128 lo = _mm256_castps256_ps128(sums), hi = _mm256_extractf128_ps(sums, 1);
  float* o0 = &Out(job, c, at);
  float* o1 = &Out(job, c + 1, at);
  const int64_t step = spacing * job->outStep;
  if (o1 == o0 + 1) {  // interleaved channels: one 2-float store per output
    _mm_storel_pi(reinterpret_cast<__m64*>(o0), lo);
    _mm_storeh_pi(reinterpret_cast<__m64*>(o0 + step), lo);
    _mm_storel_pi(reinterpret_cast<__m64*>(o0 + 2 * step), hi);
    _mm_storeh_pi(reinterpret_cast<__m64*>(o0 + 3 * step), hi);
    return;
  }
  o0[0] = Lane<0>(lo), o1[0] = Lane<1>(lo);
  o0[step] = Lane<2>(lo), o1[step] = Lane<3>(lo);
  o0[2 * step] = Lane<0>(hi), o1[2 * step] = Lane<1>(hi);
  o0[3 * step] = Lane<2>(hi), o1[3 * step] = Lane<3>(hi);
}

// Up-sampling at phase 0 interpolates on an input sample: output `at` of channels c and c+1 is
// the sample itself.
inline void CopyInput(const ConvResampleJob* job, int32_t c, int64_t at, int64_t pos) {
  Out(job, c, at) = job->hist[c][pos + job->K - 1];
  Out(job, c + 1, at) = job->hist[c + 1][pos + job->K - 1];
}

// `runs` runs of 4L outputs from cursor a and output i, channels c and c+1: L passes over four
// outputs L apart, which share a's row and lie M input samples apart.
void OneRowPasses(const ConvResampleJob* job, const Windows& w, int32_t c, KernelCursor a,
                  int64_t i, int64_t runs) {
  const bool upsampling = job->M <= job->L;
  const int64_t M = job->M, L = job->L;
  const float* row = nullptr;
  OctJob o;
  o.r = &row;
  for (int64_t u = 0; u < runs; ++u) {
    for (int64_t j = 0; j < L; ++j, a.Advance()) {
      row = Row(job, a);
      for (int k = 0; k < 4; ++k) SetWindows(&o, w, k, a.pos + k * M);
      StoreOct(job, c, i + j, L, Oct<true>(o, job->taps));
      if (upsampling && a.phase == 0) {
        for (int k = 0; k < 4; ++k) CopyInput(job, c, i + j + k * L, a.pos + k * M);
      }
    }
    a.pos += 3 * M;  // from output i + L on to i + 4L, at the same phase
    i += 4 * L;
  }
}

// `passes` passes over four consecutive outputs from cursor a and output i, channels c and c+1.
void ConsecutivePasses(const ConvResampleJob* job, const Windows& w, int32_t c, KernelCursor a,
                       int64_t i, int64_t passes) {
  const bool upsampling = job->M <= job->L;
  const float* rows[4];
  OctJob o;
  o.r = rows;
  for (int64_t n = 0; n < passes; ++n, i += 4) {
    int64_t pos[4];
    uint32_t phases = 0;  // bit k: output k is at phase 0
    for (int k = 0; k < 4; ++k, a.Advance()) {
      rows[k] = Row(job, a);
      pos[k] = a.pos;
      phases |= static_cast<uint32_t>(a.phase == 0) << k;
      SetWindows(&o, w, k, a.pos);
    }
    StoreOct(job, c, i, 1, Oct<false>(o, job->taps));
    if (!upsampling || phases == 0) continue;
    for (int k = 0; k < 4; ++k) {
      if (phases >> k & 1) CopyInput(job, c, i + k, pos[k]);
    }
  }
}

// Outputs i .. i + count - 1 (count even) of channel c alone, two at a time from the history.
void OneChannel(const ConvResampleJob* job, int32_t c, KernelCursor a, int64_t i, int64_t count) {
  const float* h = job->hist[c];
  const bool upsampling = job->M <= job->L;
  for (int64_t n = 0; n < count; n += 2, i += 2) {
    const KernelCursor first = a;
    a.Advance();
    Pair(Row(job, first), h + first.pos, Row(job, a), h + a.pos, job->taps, &Out(job, c, i),
         &Out(job, c, i + 1));
    if (upsampling && first.phase == 0) Out(job, c, i) = h[first.pos + job->K - 1];
    if (upsampling && a.phase == 0) Out(job, c, i + 1) = h[a.pos + job->K - 1];
    a.Advance();
  }
}

// `count` units from cursor a and output i, channel pair by channel pair: with kOneRow a unit is
// a run of 4L outputs, otherwise four consecutive outputs. An odd channel, and rows shorter than
// one block, go two outputs at a time.
template <bool kOneRow>
void Chunk(const ConvResampleJob* job, const KernelCursor& a, int64_t i, int64_t count) {
  const int64_t outputs = count * (kOneRow ? 4 * int64_t{job->L} : 4);
  const int64_t span = a.PosAfter(outputs - 1) - a.pos + job->taps;
  const bool copies = job->scratch && span <= job->scratchSpan;
  int32_t c = 0;
  for (; job->taps >= 8 && c + 2 <= job->channels; c += 2) {
    const Windows w = copies ? Copies(job, c, a.pos, span) : InPlace(job, c);
    if (kOneRow) {
      OneRowPasses(job, w, c, a, i, count);
    } else {
      ConsecutivePasses(job, w, c, a, i, count);
    }
  }
  for (; c < job->channels; ++c) OneChannel(job, c, a, i, outputs);
}

// Units per chunk: as many as keep the chunk's input within the scratch span (at least 1); all
// of them without scratch.
int64_t UnitsPerChunk(const ConvResampleJob* job, int64_t inputPerUnit) {
  if (!job->scratch) return INT64_MAX;
  const int64_t room = int64_t{job->scratchSpan} - job->taps - 1;
  return room >= inputPerUnit ? room / inputPerUnit : 1;
}

}  // namespace

int32_t ConvResampleAvxWide(const ConvResampleJob* job) {
  KernelCursor a(job);
  int64_t i = 0;
  // Outputs i and i + L share a row: runs of 4L outputs go as L passes over four outputs L
  // apart, the rest four consecutive outputs at a time.
  const int64_t run = 4 * int64_t{job->L};
  for (int64_t left = job->frames / run; left > 0;) {
    const int64_t n = std::min(left, UnitsPerChunk(job, 4 * int64_t{job->M}));
    Chunk<true>(job, a, i, n);
    a.Skip(n * run);
    i += n * run;
    left -= n;
  }
  const int64_t perPass = (4 * int64_t{job->M} + job->L - 1) / job->L + 1;
  for (int64_t left = (job->frames - i) / 4; left > 0;) {
    const int64_t n = std::min(left, UnitsPerChunk(job, perPass));
    Chunk<false>(job, a, i, n);
    a.Skip(4 * n);
    i += 4 * n;
    left -= n;
  }
  return static_cast<int32_t>(i);
}
