// The converter as its host drives it: format description, block sizes, output ownership and
// the references it holds.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/test_hooks.h"
#include "plugin/converter.h"
#include "plugin/host_services.h"
#include "plugin/plugin_object.h"
#include "plugin/test_hooks.h"
#include "tests/support/test_host_context.h"

namespace {

class Converter : public ::testing::Test {
 protected:
  void SetUp() override {
    ThePlugin().LoadSettings(&host_, 0);
    start_ = ThePlugin().RefCount();
  }
  void TearDown() override {
    ThePlugin().LoadSettings(nullptr, 0);
    plugin::TestFailAllocation(0);
    ConvTestFailAllocation(0);
    EXPECT_EQ(ThePlugin().RefCount(), start_) << "a converter kept its plug-in reference";
    EXPECT_EQ(host_.Outstanding(), 0) << "a host service was not released";
    EXPECT_EQ(plugin::TestLiveAllocations(), 0);
    EXPECT_EQ(ConvTestLiveAllocations(), 0);
  }
  IConvertor* Create(const PcmFormat& in, const PcmFormat& out) {
    IConvertor* conv = nullptr;
    IConvertorError* err = reinterpret_cast<IConvertorError*>(1);
    if (!ThePlugin().CreateConverter(&in, &out, &conv, &err)) {
      EXPECT_EQ(err, nullptr);
      return nullptr;
    }
    EXPECT_EQ(err, nullptr);
    return conv;
  }

  TestHostContext host_;
  int32_t start_ = 0;
};

const PcmFormat kStereo16 = {44100, 16, 2, 0};

std::vector<uint8_t> Ramp(size_t bytes) {
  std::vector<uint8_t> v(bytes);
  for (size_t i = 0; i < bytes; ++i) v[i] = uint8_t(i * 37 + (i >> 8));
  return v;
}

TEST(ConverterFormats, DescribesHostFormatsToTheEngine) {
  struct Case {
    const char* name;
    PcmFormat host;
    bool masks;
    FormatSide side;
    uint16_t tag;
    uint32_t mask;
  } cases[] = {
      {"mono", {44100, 16, 1, 0x3}, true, FormatSide::kInput, kConvTagPcm, 0x4},
      {"stereo", {44100, 16, 2, 0x600}, true, FormatSide::kOutput, kConvTagPcm, 0x3},
      {"stereo without masks", {44100, 16, 2, 0}, false, FormatSide::kInput, kConvTagPcm, 0x3},
      {"5.1 in, no mask", {44100, 16, 6, 0}, true, FormatSide::kInput, kConvTagExtensible, 0x3F},
      {"6 in with its own layout", {44100, 16, 6, 0x60F}, true, FormatSide::kInput, kConvTagExtensible, 0x60F},
      {"6 out is always 5.1", {44100, 16, 6, 0x60F}, true, FormatSide::kOutput, kConvTagExtensible, 0x3F},
      {"quad with masks", {44100, 16, 4, 0x33}, true, FormatSide::kOutput, kConvTagExtensible, 0x33},
      {"quad without masks", {44100, 16, 4, 0x33}, false, FormatSide::kInput, kConvTagPcm, 0},
  };
  for (const Case& c : cases) {
    ConvFormat f = EngineFormat(c.host, c.masks, c.side);
    EXPECT_EQ(f.tag, c.tag) << c.name;
    EXPECT_EQ(f.channelMask, c.mask) << c.name;
    EXPECT_EQ(f.channels, c.host.channels) << c.name;
    EXPECT_EQ(f.bitsPerSample, c.host.bitsPerSample) << c.name;
    EXPECT_EQ(f.sampleRate, c.host.sampleRate) << c.name;
  }
  EXPECT_EQ(HostFrameBytes(20, 1), 3u);
  EXPECT_EQ(HostFrameBytes(20, 2), 6u);
  EXPECT_EQ(HostFrameBytes(16, 2), 4u);
  EXPECT_EQ(HostFrameBytes(12, 2), 0u);
}

TEST_F(Converter, EqualFormatsPassBlocksThroughUnchanged) {
  IConvertor* conv = Create(kStereo16, kStereo16);
  ASSERT_NE(conv, nullptr);
  EXPECT_EQ(host_.capabilityCalls, 1) << "the capability is asked once per converter";
  EXPECT_EQ(ThePlugin().RefCount(), start_ + 1);
  EXPECT_EQ(conv->GetOutputData(), nullptr);
  EXPECT_EQ(conv->GetOutputSize(), 0);

  const std::vector<uint8_t> block = Ramp(4101);  // 1025 frames and a stray byte
  // Blocks that grow, shrink and grow again: the kept output block must follow every size.
  for (int32_t bytes : {4000, 4100, 400, 4, 4101}) {
    ASSERT_EQ(conv->Process(block.data(), bytes, nullptr), 1) << bytes;
    const int32_t expect = bytes / 4 * 4;
    ASSERT_EQ(conv->GetOutputSize(), expect);
    EXPECT_EQ(std::memcmp(conv->GetOutputData(), block.data(), size_t(expect)), 0);
  }
  EXPECT_EQ(conv->Release(), 0u);
}

TEST_F(Converter, RefusesEmptyAndNegativeBlocks) {
  IConvertor* conv = Create(kStereo16, kStereo16);
  ASSERT_NE(conv, nullptr);
  const std::vector<uint8_t> block = Ramp(400);
  ASSERT_EQ(conv->Process(block.data(), 400, nullptr), 1);
  const void* kept = conv->GetOutputData();
  IConvertorError* err = nullptr;
  for (int32_t bytes : {0, -4, INT32_MIN}) {
    EXPECT_EQ(conv->Process(block.data(), bytes, &err), 0) << bytes;
    EXPECT_EQ(err, nullptr);
    EXPECT_EQ(conv->GetOutputData(), kept) << "a refused block keeps the previous output";
    EXPECT_EQ(conv->GetOutputSize(), 400);
  }
  EXPECT_EQ(conv->Process(nullptr, 400, nullptr), 0);
  conv->Release();
}

TEST_F(Converter, ShortMemoryIsReportedAndLeaksNothing) {
  // The converter object itself.
  plugin::TestFailAllocation(1);
  EXPECT_EQ(Create(kStereo16, kStereo16), nullptr);
  // The engine inside it, at each of its first allocations.
  for (int nth = 1; nth <= 4; ++nth) {
    ConvTestFailAllocation(nth);
    IConvertor* conv = Create(kStereo16, kStereo16);
    ConvTestFailAllocation(0);
    if (conv) conv->Release();  // the failure fell on an allocation after open
  }
  // The output block.
  IConvertor* conv = Create(kStereo16, kStereo16);
  ASSERT_NE(conv, nullptr);
  const std::vector<uint8_t> block = Ramp(400);
  plugin::TestFailAllocation(1);
  EXPECT_EQ(conv->Process(block.data(), 400, nullptr), 0);
  EXPECT_EQ(conv->GetOutputData(), nullptr);
  EXPECT_EQ(conv->GetOutputSize(), 0) << "no size without a buffer behind it";
  ASSERT_EQ(conv->Process(block.data(), 400, nullptr), 1) << "the next block works again";
  // The frames of the failed block were decoded and are delivered now, before the new ones.
  EXPECT_EQ(conv->GetOutputSize(), 800);
  // A block that outgrows the kept output block needs a new one, which can fail in the same way.
  const std::vector<uint8_t> large = Ramp(4000);
  plugin::TestFailAllocation(1);
  EXPECT_EQ(conv->Process(large.data(), 4000, nullptr), 0);
  EXPECT_EQ(conv->GetOutputData(), nullptr);
  EXPECT_EQ(conv->GetOutputSize(), 0);
  ASSERT_EQ(conv->Process(large.data(), 4000, nullptr), 1);
  EXPECT_EQ(conv->GetOutputSize(), 8000);
  EXPECT_EQ(std::memcmp(static_cast<const uint8_t*>(conv->GetOutputData()) + 4000, large.data(), 4000), 0);
  conv->Release();
}

TEST_F(Converter, WidthsTheEngineRefusesMakeNoConverter) {
  const PcmFormat bad = {44100, 12, 2, 0};
  EXPECT_EQ(Create(bad, kStereo16), nullptr);
  EXPECT_EQ(Create(kStereo16, bad), nullptr);
}

TEST_F(Converter, IdentityPluginAndReferences) {
  IConvertor* conv = Create(kStereo16, kStereo16);
  ASSERT_NE(conv, nullptr);
  void* out = nullptr;
  EXPECT_EQ(conv->QueryInterface(&IID_IUnknown, nullptr), kInvalidArg);
  ASSERT_EQ(conv->QueryInterface(&IID_IConvertor, &out), kOk);
  EXPECT_EQ(out, conv);
  ASSERT_EQ(conv->QueryInterface(&IID_IUnknown, &out), kOk);
  EXPECT_EQ(out, conv);
  out = reinterpret_cast<void*>(1);
  EXPECT_EQ(conv->QueryInterface(&IID_IAudioPlugin, &out), kNoInterface);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(conv->Release(), 2u);
  EXPECT_EQ(conv->Release(), 1u);

  EXPECT_EQ(conv->GetPlugin(nullptr), 0);
  IAudioPlugin* p = nullptr;
  const int32_t before = ThePlugin().RefCount();
  ASSERT_EQ(conv->GetPlugin(&p), 1);
  EXPECT_EQ(p, static_cast<IAudioPlugin*>(&ThePlugin()));
  EXPECT_EQ(ThePlugin().RefCount(), before + 1);
  p->Release();
  // While the converter lives it holds the plug-in: a host with one reference may not unload.
  IAudioPlugin* primary = nullptr;
  ASSERT_EQ(PluginGetPrimaryAudioObject(&primary), 1);
  EXPECT_EQ(PluginReadyToFinish(), 0);
  EXPECT_EQ(conv->Release(), 0u);
  EXPECT_EQ(PluginReadyToFinish(), 1);
  primary->Release();
}

// However the host ends a converter, it drops its plug-in reference once: Destroy(0), even twice,
// and then the last Release (which destroys with bit 0). Afterwards it holds nothing and converts
// nothing.
TEST_F(Converter, TeardownRunsOncePerConverter) {
  const std::vector<uint8_t> block = Ramp(400);
  for (int directDestroys : {0, 1, 2}) {
    SCOPED_TRACE(directDestroys);
    IConvertor* conv = Create(kStereo16, kStereo16);
    ASSERT_NE(conv, nullptr);
    ASSERT_EQ(conv->Process(block.data(), 400, nullptr), 1);
    EXPECT_EQ(ThePlugin().RefCount(), start_ + 1);
    for (int k = 0; k < directDestroys; ++k) {
      conv->Destroy(0);
      EXPECT_EQ(ThePlugin().RefCount(), start_);
      EXPECT_EQ(conv->GetOutputData(), nullptr);
      EXPECT_EQ(conv->GetOutputSize(), 0);
      EXPECT_EQ(conv->Process(block.data(), 400, nullptr), 0);
    }
    EXPECT_EQ(conv->Release(), 0u);
    EXPECT_EQ(ThePlugin().RefCount(), start_);
  }
}

// A 5.1 to stereo converter limits its output: the limiter keeps back a window before it
// delivers, so the first blocks give nothing, and every size the host sees is what was written.
TEST_F(Converter, DownmixOutputFollowsTheLimiter) {
  const PcmFormat six = {44100, 16, 6, 0}, two = {44100, 16, 2, 0};
  IConvertor* conv = Create(six, two);
  ASSERT_NE(conv, nullptr);
  const std::vector<uint8_t> block = Ramp(300 * 12);
  // The first block fills the window: no output, and the frames stay taken in.
  EXPECT_EQ(conv->Process(block.data(), 300 * 12, nullptr), 0);
  EXPECT_EQ(conv->GetOutputSize(), 0);
  EXPECT_EQ(conv->GetOutputData(), nullptr);
  // The skipped read must not make the next prediction count those frames twice.
  ASSERT_EQ(conv->Process(block.data(), 300 * 12, nullptr), 1);
  EXPECT_EQ(conv->GetOutputSize(), 88 * 4);
  uint64_t total = 88;
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(conv->Process(block.data(), 300 * 12, nullptr), 1);
    EXPECT_EQ(conv->GetOutputSize() % 4, 0);
    total += uint64_t(conv->GetOutputSize() / 4);
  }
  // Everything fed but the frames the limiter holds back has come out.
  EXPECT_EQ(total, 22 * 300 - 512u);
  conv->Release();
}

// 44.1 to 48 kHz: the resampler holds back its filter's half-length (75 input frames), so a first
// block shorter than that gives nothing, and after n input frames exactly
// ((n - 75) * 160 - 1) / 147 + 1 frames have come out.
TEST_F(Converter, RateChangeOutputFollowsTheResampler) {
  const PcmFormat in = {44100, 16, 2, 0}, out = {48000, 16, 2, 0};
  IConvertor* conv = Create(in, out);
  ASSERT_NE(conv, nullptr);
  const std::vector<uint8_t> block = Ramp(1000 * 4);
  EXPECT_EQ(conv->Process(block.data(), 50 * 4, nullptr), 0);
  EXPECT_EQ(conv->GetOutputSize(), 0);
  uint64_t fed = 50, delivered = 0;
  for (int i = 0; i < 12; ++i) {
    ASSERT_EQ(conv->Process(block.data(), 1000 * 4, nullptr), 1);
    fed += 1000;
    delivered += uint64_t(conv->GetOutputSize() / 4);
    EXPECT_EQ(delivered, ((fed - 75) * 160 - 1) / 147 + 1) << "after " << fed << " frames";
  }
  conv->Release();
}

// A steady stream allocates nothing: the converter keeps its output block while the next output
// fits, and the engine grows its blocks only when a block needs more room. The first blocks may
// grow them (the limiter's window filling, a resampler output one frame longer than before).
TEST_F(Converter, SteadyStreamAllocatesNothingPerBlock) {
  struct Case {
    const char* name;
    PcmFormat in, out;
  } cases[] = {
      {"equal formats", kStereo16, kStereo16},
      {"44.1 to 48 kHz", kStereo16, {48000, 16, 2, 0}},
      {"48 to 44.1 kHz, 16 to 24 bits", {48000, 16, 2, 0}, {44100, 24, 2, 0}},
      {"5.1 to stereo with the limiter", {48000, 16, 6, 0}, {48000, 16, 2, 0}},
      {"96 kHz 8 channels to 44.1 kHz stereo", {96000, 16, 8, 0}, {44100, 16, 2, 0}},
      {"stereo to 5.1, steered", kStereo16, {44100, 16, 6, 0}},
  };
  constexpr int kBlocks = 10000, kWarmUp = 16;
  constexpr uint32_t kFrames = 256;
  for (const Case& c : cases) {
    IConvertor* conv = Create(c.in, c.out);
    ASSERT_NE(conv, nullptr) << c.name;
    const std::vector<uint8_t> block = Ramp(kFrames * HostFrameBytes(16, c.in.channels));
    const int32_t bytes = static_cast<int32_t>(block.size());
    unsigned long long pluginMade = 0;
    uint64_t engineMade = 0;
    for (int i = 0; i < kBlocks; ++i) {
      if (i == kWarmUp) {
        pluginMade = plugin::TestAllocationsMade();
        engineMade = ConvTestAllocationsMade();
      }
      conv->Process(block.data(), bytes, nullptr);
    }
    EXPECT_EQ(plugin::TestAllocationsMade() - pluginMade, 0u) << c.name << ": output blocks";
    EXPECT_EQ(ConvTestAllocationsMade() - engineMade, 0u) << c.name << ": engine blocks";
    EXPECT_GT(conv->GetOutputSize(), 0) << c.name;
    conv->Release();
  }
}

// Stereo to 5.1 at 44.1 kHz up-mixes with steering: nothing comes out until the input reaches
// frame 1288, where the up-mix has analysed its pre-roll, and then input frames 0 to 91, a block at
// a time. Frames 0 to 91 carry the left channel alone and the rest is silent, so the first block
// has a front left in every frame and the second none.
TEST_F(Converter, UpmixOutputFollowsItsSizeQuery) {
  const PcmFormat two = {44100, 16, 2, 0}, six = {44100, 16, 6, 0};
  IConvertor* conv = Create(two, six);
  ASSERT_NE(conv, nullptr);
  std::vector<int16_t> frames(2 * 1500, 0);
  for (int f = 0; f < 92; ++f) frames[2 * f] = static_cast<int16_t>(f % 2 ? 12000 : -12000);
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(frames.data());
  uint32_t at = 0;
  for (uint32_t n : {500u, 500u, 287u}) {
    EXPECT_EQ(conv->Process(bytes + at * 4, static_cast<int32_t>(n * 4), nullptr), 0) << at;
    EXPECT_EQ(conv->GetOutputSize(), 0) << at;
    at += n;
  }
  std::vector<int16_t> out;
  for (uint32_t n : {1u, 91u, 1u}) {
    ASSERT_EQ(conv->Process(bytes + at * 4, static_cast<int32_t>(n * 4), nullptr), n == 91u ? 0 : 1) << at;
    ASSERT_EQ(conv->GetOutputSize(), n == 91u ? 0 : 92 * 12) << at;
    const int16_t* block = static_cast<const int16_t*>(conv->GetOutputData());
    if (block) out.insert(out.end(), block, block + 92 * 6);
    at += n;
  }
  ASSERT_EQ(out.size(), 2u * 92 * 6);
  for (int f = 0; f < 92; ++f) {
    EXPECT_NE(out[6 * f], 0) << "frame " << f;
    EXPECT_EQ(out[6 * (92 + f)], 0) << "frame " << 92 + f;
  }
  conv->Release();
}

}  // namespace
