/*
 * Puts three resampling libraries behind the benchmark's common Process call, so that one loop can
 * time and measure them all. Each wrapper takes interleaved float frames, enlarges the caller's
 * vector, lets the library write at its end and trims it to the frames made. The library state
 * lives as long as the wrapper, so the blocks of one stream must go in order to one object, with
 * endOfInput on the last. The candidate list at the end holds factories that build a fresh wrapper
 * for each run.
 */
#include "bench/resample_peers.h"

#include <samplerate.h>
#include <soxr.h>
#include <speex/speex_resampler.h>

#include <stdexcept>

namespace {

constexpr size_t kChunk = 8192;  // output frames asked for per library call

class SoxrResampler final : public BenchResampler {
 public:
  SoxrResampler(uint32_t in, uint32_t out, int channels, unsigned long recipe)
      : channels_(channels), ratio_(static_cast<double>(out) / in) {
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t q = soxr_quality_spec(recipe, 0);
    const soxr_runtime_spec_t rt = soxr_runtime_spec(1);  // single-threaded, like ours
    soxr_error_t err = nullptr;
    soxr_ = soxr_create(in, out, channels, &err, &io, &q, &rt);
    if (err) throw std::runtime_error(err);
  }
  ~SoxrResampler() override { soxr_delete(soxr_); }
  void Process(const float* in, size_t frames, bool endOfInput, std::vector<float>* out) override {
    // Expected output plus a chunk of slack for frames held back from earlier calls: 4096 frames
    // from 44100 to 48000 give 4458 + 8192 = 12650.
    size_t room = static_cast<size_t>(frames * ratio_) + kChunk;
    const size_t at = out->size();
    out->resize(at + room * channels_);
    size_t done = 0, made = 0;
    soxr_process(soxr_, in, frames, &done, out->data() + at, room, &made);
    size_t total = made;
    while (endOfInput) {  // a null input drains
      // Keeps one free chunk beyond the frames made so far; the write address is worked out again
      // below because the resize can move the data. The loop ends at the first call that makes
      // nothing.
      out->resize(at + (total + kChunk) * channels_);
      soxr_process(soxr_, nullptr, 0, nullptr, out->data() + at + total * channels_, kChunk, &made);
      total += made;
      if (made == 0) break;
    }
    out->resize(at + total * channels_);
  }

 private:
  soxr_t soxr_;
  int channels_;
  double ratio_;
};

class SamplerateResampler final : public BenchResampler {
 public:
  SamplerateResampler(uint32_t in, uint32_t out, int channels, int type)
      : channels_(channels), ratio_(static_cast<double>(out) / in) {
    int err = 0;
    state_ = src_new(type, channels, &err);
    if (!state_) throw std::runtime_error(src_strerror(err));
  }
  ~SamplerateResampler() override { src_delete(state_); }
  void Process(const float* in, size_t frames, bool endOfInput, std::vector<float>* out) override {
    SRC_DATA d = {};
    d.data_in = in;
    d.input_frames = static_cast<long>(frames);
    d.src_ratio = ratio_;
    d.end_of_input = endOfInput ? 1 : 0;
    // Each pass offers one chunk of room. Without endOfInput the loop stops once the input is
    // consumed; with it, passes go on with no input left until one makes no frames, which empties
    // the filter.
    for (;;) {
      const size_t at = out->size();
      out->resize(at + kChunk * channels_);
      d.data_out = out->data() + at;
      d.output_frames = kChunk;
      src_process(state_, &d);
      out->resize(at + d.output_frames_gen * channels_);
      // The library counts frames while the pointer moves by floats, hence the factor of
      // channels_.
      d.data_in += d.input_frames_used * channels_;
      d.input_frames -= d.input_frames_used;
      if (d.input_frames == 0 && (!endOfInput || d.output_frames_gen == 0)) break;
    }
  }

 private:
  SRC_STATE* state_;
  int channels_;
  double ratio_;
};

class SpeexResampler final : public BenchResampler {
 public:
  SpeexResampler(uint32_t in, uint32_t out, int channels, int quality) : channels_(channels) {
    int err = 0;
    state_ = speex_resampler_init(channels, in, out, quality, &err);
    if (!state_) throw std::runtime_error(speex_resampler_strerror(err));
    // Counted in input frames, so it gives directly the length of silence that Process needs at
    // the end.
    latency_ = speex_resampler_get_input_latency(state_);
  }
  ~SpeexResampler() override { speex_resampler_destroy(state_); }
  void Process(const float* in, size_t frames, bool endOfInput, std::vector<float>* out) override {
    Run(in, frames, out);
    if (endOfInput) {  // speexdsp has no drain call: push silence through its delay
      const std::vector<float> silence(static_cast<size_t>(latency_) * channels_, 0.0f);
      Run(silence.data(), latency_, out);
    }
  }

 private:
  void Run(const float* in, size_t frames, std::vector<float>* out) {
    while (frames > 0) {
      const size_t at = out->size();
      out->resize(at + kChunk * channels_);
      // Both counts go in as limits and come back as frames per channel actually used and made.
      // Whatever input did not fit the chunk is offered again on the next pass.
      spx_uint32_t used = static_cast<spx_uint32_t>(frames), made = kChunk;
      speex_resampler_process_interleaved_float(state_, in, &used, out->data() + at, &made);
      out->resize(at + made * channels_);
      in += used * channels_;
      frames -= used;
    }
  }
  SpeexResamplerState* state_;
  int channels_;
  int latency_;
};

// T must be constructible from the two rates, the channel count and arg. The setting is captured
// by value, so the factory can be called at any later time.
template <class T, class Arg>
BenchCandidate Peer(std::string name, std::string family, Arg arg) {
  return {std::move(name), std::move(family), [arg](uint32_t in, uint32_t out, int channels) {
            return std::unique_ptr<BenchResampler>(new T(in, out, channels, arg));
          }};
}

}  // namespace

// Order matters: a family's entries stand together, from lowest to highest setting, because
// Comparable in bench_resample.cpp takes the first one good enough and sees a family's end where
// the name changes. "soxr HQ" and "soxr VHQ" are also looked up there by exact name.
std::vector<BenchCandidate> PeerCandidates() {
  std::vector<BenchCandidate> all = {
      Peer<SoxrResampler>("soxr LQ", "soxr", SOXR_LQ),
      Peer<SoxrResampler>("soxr MQ", "soxr", SOXR_MQ),
      Peer<SoxrResampler>("soxr HQ", "soxr", SOXR_HQ),
      Peer<SoxrResampler>("soxr VHQ", "soxr", SOXR_VHQ),
      Peer<SamplerateResampler>("samplerate fastest", "samplerate", SRC_SINC_FASTEST),
      Peer<SamplerateResampler>("samplerate medium", "samplerate", SRC_SINC_MEDIUM_QUALITY),
      Peer<SamplerateResampler>("samplerate best", "samplerate", SRC_SINC_BEST_QUALITY),
  };
  for (int q : {4, 6, 8, 10}) {
    all.push_back(Peer<SpeexResampler>("speexdsp q" + std::to_string(q), "speexdsp", q));
  }
  return all;
}
