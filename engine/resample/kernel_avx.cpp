// The AVX resampling kernel: the sse kernel's sums (kernel.h) in eight lanes at a time, so the same
// bits. Speed comes from independent chains that share their loads and hide the latency of the
// adds; which paths run is decided per call from the job alone:
//
//   path (file)               runs where                              why
//   ------------------------  --------------------------------------  ---------------------------
//   lane runs                 64-bit; a pass's rows fit the L1 cache  eight outputs of one row in
//   (kernel_avx_lanes.cpp)    (with 32 KiB: up to 154 taps with two   the lanes of a register: no
//                             channels or more, 309 with one); whole  sums across lanes, one
//                             runs of 24 blocks of B outputs fit the  coefficient broadcast for 24
//                             call (B a multiple of L); the rows cost  outputs; the rows cost one
//                             at most taps / 16 samples an output     transpose per 8 x 8 samples
//     one channel             passes two at a time (windows at most   a row of samples loaded
//                             8 apart)                                feeds both passes
//     one group a channel     an even channel count whose pairs'      rows of long filters stay
//                             rows do not fit: runs of 8 blocks, up   in the L1 cache
//                             to 464 taps; passes two at a time
//   row runs, six blocks      64-bit, what lane runs leave; M <= 170  L passes of six outputs L
//   (kernel_avx_rows.cpp)     (the copies hold 6M + taps), runs of    apart (one row) times two
//                             six blocks of L outputs, and one run    channels: twelve chains, one
//                             of three to five blocks for the rest    coefficient load per 8 taps
//     L = 1, M > 1            down-sampling by a whole factor         all runs in one call, the
//                                                                     chain loop inline
//     8 <= L <= 512           passes in eight rounds by the copy      a round's copies stay in
//                             their first window reads; M % 8 == 0:   the L1 cache
//                             one copy per round, made before it
//   row runs, four blocks     64-bit; M > 170: runs of four blocks,   eight chains per pass; from
//                             from copies where 4M + taps fit         copies, aligned loads
//   consecutive outputs       64-bit, what the runs leave: four       eight chains, from the
//   (kernel_avx_rows.cpp)     consecutive outputs times two channels  histories in place
//   one channel               64-bit, the last of an odd count (and   eight chains: four outputs
//   (kernel_avx_rows.cpp)     a lone channel, no runs), outside lane  beside their partners, who
//                             runs: outputs P apart (P the first      share their rows; the rest
//                             multiple of L from 4 on) in pairs,      two outputs a time
//                             four pairs a pass
//   pair passes (here)        32-bit code (eight registers); taps     two outputs times two
//                             < 8; the last outputs of 64-bit calls   channels
//
// Every number here is a constant of kernel_avx_plan.h; the L1 size is the processor's. With
// 4096-frame stereo blocks at normal quality: 44.1 to 48 kHz (L 160, M 147, 150 taps) and 48 to
// 44.1 kHz (L 147, M 160, 108 taps) go one lane run per block, the rest in row runs by rounds;
// 96 to 48 kHz (L 1, M 2, 200 taps) goes in one lane run per block (B = 85), the last 8 outputs
// after it. Mono 44.1 to 48 kHz goes one lane run per block, the rest as one channel. Quality 1
// stereo (600 taps at 44.1 to 48 kHz, 434 back) runs pairs one group a channel where the L1
// cache is 48 KiB, one run per block, the rest in row runs.
#include "engine/resample/kernel_avx_ops.h"
#include "engine/resample/kernel_avx_plan.h"

namespace {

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

// Outputs i and i+1 (cursors a and b) for every channel.
void TwoOutputs(const ConvResampleJob* job, const KernelCursor& a, const KernelCursor& b, int32_t i) {
  const float* ra = Row(job, a);
  const float* rb = Row(job, b);
  int32_t c = 0;
  for (; c + 2 <= job->channels; c += 2) {
    const float* h0 = job->hist[c];
    const float* h1 = job->hist[c + 1];
    float* const out[4] = {&Out(job, c, i), &Out(job, c + 1, i), &Out(job, c, i + 1),
                           &Out(job, c + 1, i + 1)};
    Quad(ra, h0 + a.pos, h1 + a.pos, rb, h0 + b.pos, h1 + b.pos, job->taps, out);
  }
  if (c < job->channels) {
    const float* h = job->hist[c];
    Pair(ra, h + a.pos, rb, h + b.pos, job->taps, &Out(job, c, i), &Out(job, c, i + 1));
  }
}

void OneOutput(const ConvResampleJob* job, const KernelCursor& a, int32_t i) {
  const float* r = Row(job, a);
  int32_t c = 0;
  for (; c + 2 <= job->channels; c += 2) {
    Pair(r, job->hist[c] + a.pos, r, job->hist[c + 1] + a.pos, job->taps, &Out(job, c, i),
         &Out(job, c + 1, i));
  }
  if (c < job->channels) Out(job, c, i) = Single(r, job->hist[c] + a.pos, job->taps);
}

// 64-bit code: lane runs, then row runs over what they leave; returns the outputs written.
int32_t WidePasses(const ConvResampleJob* job, ConvLaneRuns lanes) {
  if (job->taps < kAvxWideMinTaps) return 0;
  const int64_t done = lanes(job);
  if (done == 0) return ConvAvxRowRuns(job);
  KernelCursor a(job);
  a.Skip(done);
  const float* hist[kConvResampleChannels];  // the job from output `done` on
  float* out[kConvResampleChannels];
  for (int32_t c = 0; c < job->channels; ++c) {
    hist[c] = job->hist[c] + a.pos;
    out[c] = job->out[c] + done * job->outStep;
  }
  ConvResampleJob rest = *job;
  rest.hist = hist;
  rest.out = out;
  rest.phase = a.phase;
  rest.frames = static_cast<int32_t>(job->frames - done);
  return static_cast<int32_t>(done) + ConvAvxRowRuns(&rest);
}

}  // namespace

void ConvResampleKernel_avx(const ConvResampleJob* job) { ConvResampleKernelWithLanes(job, ConvAvxLaneRuns); }

void ConvResampleKernelWithLanes(const ConvResampleJob* job, ConvLaneRuns lanes) {
  int32_t i = 0;
  if constexpr (sizeof(void*) == 8) i = WidePasses(job, lanes);  // sixteen vector registers
  KernelCursor a(job);
  a.Skip(i);
  KernelCursor b = a;
  b.Advance();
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

void ConvSplitStereo_avx(const float* in, uint32_t frames, float* left, float* right) {
  uint32_t f = 0;
  for (; f + 8 <= frames; f += 8) {  // a: frames 0-1 | 2-3, b: 4-5 | 6-7
    const __m256 a = _mm256_loadu_ps(in + 2 * f), b = _mm256_loadu_ps(in + 2 * f + 8);
    const __m256 lo = _mm256_permute2f128_ps(a, b, 0x20), hi = _mm256_permute2f128_ps(a, b, 0x31);
    _mm256_storeu_ps(left + f, _mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0)));
    _mm256_storeu_ps(right + f, _mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1)));
  }
  for (; f < frames; ++f) left[f] = in[2 * f], right[f] = in[2 * f + 1];
}
