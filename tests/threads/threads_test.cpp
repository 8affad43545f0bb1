// Converters on threads at once: engine handles of every kind of stage, and plug-in converters
// made, fed and released through the one plug-in object, each thread on its own converter. Each
// output must equal what the same conversion gives on one thread; with dither the draws are shared
// and only the lengths can be compared. Converters of one rate pair share its filter table, which
// the first of them designs and the last releases, at once. The settings, edited by the dialog,
// loaded and saved on three threads at once. The ThreadSanitizer build runs this program (make test).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "plugin/converter.h"
#include "plugin/host_services.h"
#include "plugin/plugin_object.h"
#include "settings/settings.h"
#include "tests/support/conversion.h"
#include "tests/support/private_registry.h"
#include "tests/support/settings_values.h"
#include "tests/support/signals.h"
#include "tests/ui/dialog_driver.h"
#include "ui/resource_ids.h"

namespace {

struct Job {
  const char* what;
  ConvFormat in, out;
  ConvOptions options;
  uint32_t preset;
};

const Job kJobs[] = {
    {"16 to 24 bits", PcmFormatOf(2, 16, 44100), PcmFormatOf(2, 24, 44100), {}, 1},
    {"5.1 to stereo, limited", PcmFormatOf(6, 16, 48000), PcmFormatOf(2, 16, 48000), {}, 1},
    {"44.1 to 48 kHz", PcmFormatOf(2, 16, 44100), FloatFormatOf(2, 48000), {}, 1},
    {"48 to 44.1 kHz, long filter", FloatFormatOf(2, 48000), PcmFormatOf(2, 24, 44100), {0, 1, 0}, 1},
    {"float to 16 bits, noise shaping", FloatFormatOf(2, 48000), PcmFormatOf(2, 16, 48000), {0, 0, 2}, 1},
    {"level preset 3", PcmFormatOf(1, 16, 96000), PcmFormatOf(1, 8, 96000), {}, 3},
    {"speaker pick", PcmFormatOf(6, 24, 48000, 0x3F), PcmFormatOf(1, 16, 48000), {66, 0, 0}, 1},
    {"5.1 to stereo at 96 kHz", PcmFormatOf(6, 16, 48000), PcmFormatOf(2, 16, 96000), {}, 1},
};

constexpr uint32_t kFrames = 6000;

// Threads that start their work together, once all of them exist.
class Crowd {
 public:
  template <class F>
  void Add(F work) {
    threads_.emplace_back([this, work] {
      while (!go_.load()) std::this_thread::yield();
      work();
    });
  }
  void Run() {
    go_ = true;
    for (std::thread& t : threads_) t.join();
  }

 private:
  std::atomic<bool> go_{false};
  std::vector<std::thread> threads_;
};
const std::vector<uint32_t> kBlocks = {700, 1, 1024, 333};

std::vector<uint8_t> Input(const Job& job, uint32_t seed) {
  return signals::Bytes(static_cast<size_t>(kFrames) * FrameBytes(job.in), seed);
}

std::vector<uint8_t> Convert(const Job& job, const std::vector<uint8_t>& input) {
  Conversion c(job.in, job.out, job.options, job.preset);
  EXPECT_EQ(c.opened(), kConvOk) << job.what;
  return c.Run(input, kBlocks);
}

TEST(Threads, EngineHandlesGiveTheirSingleThreadedBytes) {
  constexpr int kRounds = 2;
  const size_t n = std::size(kJobs);
  std::vector<std::vector<uint8_t>> inputs, alone(n), together(n * kRounds);
  for (size_t k = 0; k < n; ++k) inputs.push_back(Input(kJobs[k], static_cast<uint32_t>(k + 1)));
  for (size_t k = 0; k < n; ++k) alone[k] = Convert(kJobs[k], inputs[k]);

  Crowd crowd;
  for (size_t t = 0; t < n * kRounds; ++t) crowd.Add([&, t] { together[t] = Convert(kJobs[t % n], inputs[t % n]); });
  // Beside them, converters with dither draw from the shared generator.
  const Job dithered{"dither", FloatFormatOf(2, 48000), PcmFormatOf(2, 16, 48000), {0, 0, 1}, 1};
  const std::vector<uint8_t> noise = Input(dithered, 99);
  std::vector<size_t> ditheredBytes(2);
  for (size_t t = 0; t < ditheredBytes.size(); ++t) crowd.Add([&, t] { ditheredBytes[t] = Convert(dithered, noise).size(); });
  crowd.Run();

  for (size_t t = 0; t < n * kRounds; ++t) {
    EXPECT_FALSE(alone[t % n].empty()) << kJobs[t % n].what;
    EXPECT_EQ(together[t], alone[t % n]) << kJobs[t % n].what;
  }
  for (size_t bytes : ditheredBytes) EXPECT_EQ(bytes, Convert(dithered, noise).size());
}

// Plug-in converters for the same jobs (the plug-in opens every engine with no options at level
// preset 1), made and released concurrently through the shared plug-in object and its count.
TEST(Threads, PluginConvertersShareThePluginObject) {
  ThePlugin().LoadSettings(nullptr, 0);
  const int32_t start = ThePlugin().RefCount();
  const PcmFormat pairs[][2] = {{{44100, 16, 2, 0}, {48000, 16, 2, 0}},
                                {{48000, 16, 6, 0}, {48000, 16, 2, 0}},
                                {{48000, 24, 2, 0}, {48000, 16, 2, 0}},
                                {{96000, 16, 1, 0}, {44100, 16, 1, 0}}};
  const size_t n = std::size(pairs);
  auto run = [&](size_t k) {
    const PcmFormat& in = pairs[k][0];
    IConvertor* conv = nullptr;
    if (!ThePlugin().CreateConverter(&in, &pairs[k][1], &conv, nullptr)) return std::vector<uint8_t>{1};
    const uint32_t frameBytes = HostFrameBytes(in.bitsPerSample, in.channels);
    const std::vector<uint8_t> input = signals::Bytes(static_cast<size_t>(kFrames) * frameBytes, static_cast<uint32_t>(k));
    std::vector<uint8_t> out;
    for (uint32_t at = 0; at < kFrames; at += 1000) {
      if (conv->Process(input.data() + static_cast<size_t>(at) * frameBytes, 1000 * static_cast<int32_t>(frameBytes),
                        nullptr)) {
        const uint8_t* data = static_cast<const uint8_t*>(conv->GetOutputData());
        out.insert(out.end(), data, data + conv->GetOutputSize());
      }
    }
    conv->Release();
    return out;
  };
  std::vector<std::vector<uint8_t>> alone(n), together(3 * n);
  for (size_t k = 0; k < n; ++k) alone[k] = run(k);
  Crowd crowd;
  for (size_t t = 0; t < together.size(); ++t) crowd.Add([&, t] { together[t] = run(t % n); });
  crowd.Run();
  for (size_t t = 0; t < together.size(); ++t) {
    EXPECT_GT(alone[t % n].size(), 1u) << t % n;
    EXPECT_EQ(together[t], alone[t % n]) << t % n;
  }
  EXPECT_EQ(ThePlugin().RefCount(), start);
}

// A host context that gives IHostAppInfo alone and keeps no counts, so that any thread may use it.
class SharedHost final : public IHostContext {
 public:
  RcResult RC_CALL QueryInterface(const RcGuid* iid, void** out) override {
    if (!out) return kInvalidArg;
    *out = SameGuid(*iid, IID_IHostAppInfo) ? static_cast<IHostAppInfo*>(&info_) : nullptr;
    return *out ? kOk : kNoInterface;
  }
  uint32_t RC_CALL AddRef() override { return 1; }
  uint32_t RC_CALL Release() override { return 1; }

 private:
  struct Info final : IHostAppInfo {
    RcResult RC_CALL QueryInterface(const RcGuid*, void** out) override {
      if (out) *out = nullptr;
      return kNoInterface;
    }
    uint32_t RC_CALL AddRef() override { return 1; }
    uint32_t RC_CALL Release() override { return 1; }
    void RC_CALL Reserved3() override {}
    const char* RC_CALL GetKeyName1() override { return "rawconv-test"; }
    void RC_CALL Reserved5() override {}
    const char* RC_CALL GetKeyName2() override { return "Threads"; }
  } info_;
};

// The user confirms new sinc qualities in the dialog while the host loads and saves the settings
// on two other threads: nothing races (ThreadSanitizer), and every variable ends with a value
// that one of the threads wrote.
TEST(Threads, ConfigureLoadAndSaveAtOnce) {
  PrivateRegistry registry;
  SharedHost host;
  SetSettings(2, 50, 2, 50);
  ThePlugin().LoadSettings(&host, 0);
  ThePlugin().SaveSettings();
  constexpr int kRounds = 20;
  Crowd crowd;
  crowd.Add([&] {
    for (int k = 0; k < kRounds; ++k) {
      DialogDriver dialog;
      dialog.Open(&host);
      dialog.Type(ui::kQualityField, std::to_string(11 + k));
      dialog.Click(1);  // OK
    }
  });
  crowd.Add([&] {
    for (int k = 0; k < kRounds; ++k) ThePlugin().LoadSettings(&host, 0);
  });
  crowd.Add([&] {
    for (int k = 0; k < kRounds; ++k) ThePlugin().SaveSettings();
  });
  crowd.Run();
  const std::vector<int32_t> values = SettingsValues();
  EXPECT_EQ(values[0], 2);
  EXPECT_EQ(values[1], 50);
  EXPECT_EQ(values[2], 2);
  EXPECT_TRUE(values[3] == 50 || (values[3] >= 11 && values[3] < 11 + kRounds)) << values[3];
  plugin::SetHostContext(nullptr);
  SetSettings(2, 50, 2, 50);
}

}  // namespace
