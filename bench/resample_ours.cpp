// Our resampler through the engine's public calls, float in and out, one routine table forced.
#include <stdexcept>

#include "bench/resample_peers.h"
#include "engine/conv.h"
#include "engine/dispatch.h"

namespace {

// Wraps one engine conversion per object and builds the list of candidates that create such
// objects. OurCandidates pairs each usable routine table with quality 0 and 1, and its factories
// open a conversion only when called. Each Process call then feeds one block and reads once,
// appending to the caller's vector.
class OurResampler final : public BenchResampler {
 public:
  OurResampler(uint32_t in, uint32_t out, int channels, const ConvDispatch* table, uint32_t quality)
      : channels_(channels) {
    const uint16_t ch = static_cast<uint16_t>(channels);
    const ConvFormat fin = {kConvTagFloat, ch, in, 32, 0, 0};
    const ConvFormat fout = {kConvTagFloat, ch, out, 32, 0, 0};
    const ConvOptions options = {0, quality, 0};
    ConvForceDispatch(table);
    const ConvResult r = ConvOpen(&state_, kConvLevelUnity, &fin, &fout, &options);
    // Runs before the result is checked, so a refused conversion passes through here too.
    ConvForceDispatch(nullptr);
    if (r != kConvOk) throw std::runtime_error("ConvOpen refused the conversion");
  }
  ~OurResampler() override { ConvClose(&state_); }

  void Process(const float* in, size_t frames, bool endOfInput, std::vector<float>* out) override {
    void* cell = const_cast<float*>(in);
    const ConvBuffer input = {&cell, static_cast<uint32_t>(frames), static_cast<uint32_t>(frames), 1};
    uint64_t predicted = 0;
    if (ConvFeed(state_, &input, 0, 0, 0, endOfInput ? 1 : 0, &predicted) != kConvOk) {
      throw std::runtime_error("ConvFeed failed");
    }
    const size_t at = out->size();
    // Sized for the predicted frames, then cut to those delivered: with 1000 floats held, stereo
    // and 480 predicted, it grows to 1960; if 470 arrive, it ends at 1940.
    out->resize(at + predicted * channels_);
    // Taken after the resize, which may move the vector's storage; the index stays valid.
    void* outCell = out->data() + at;
    ConvBuffer output = {&outCell, 0, static_cast<uint32_t>(predicted), 0};
    uint32_t tags[2];
    uint8_t more = 0;
    ConvRead(state_, &output, tags, &more);
    out->resize(at + static_cast<size_t>(output.frames) * channels_);
  }

 private:
  ConvState* state_ = nullptr;
  int channels_;
};

}  // namespace

std::vector<BenchCandidate> OurCandidates() {
  std::vector<BenchCandidate> all;
  // The table the engine chooses on this machine first: it is the one the summary compares.
  const ConvDispatch* chosen = ConvChooseDispatch();
  std::vector<const ConvDispatch*> tables = {chosen};
  for (const char* name : {"avx512", "avx", "sse", "x87"}) {
    const ConvDispatch* t = ConvDispatchNamed(name);
    // A name without a table is skipped, and the chosen table is not listed twice.
    if (t && t != chosen && ConvDispatchRuns(t)) tables.push_back(t);
  }
  for (const ConvDispatch* t : tables) {
    for (uint32_t quality : {0u, 1u}) {
      const std::string name = std::string("rawconv ") + ConvDispatchName(t) + " q" + std::to_string(quality);
      // Captured by value, because the factory outlives both loop variables.
      all.push_back({name, "rawconv", [t, quality](uint32_t in, uint32_t out, int channels) {
                       return std::unique_ptr<BenchResampler>(new OurResampler(in, out, channels, t, quality));
                     }});
    }
  }
  return all;
}
