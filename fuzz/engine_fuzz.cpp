// The engine's public interface under random use: formats, options, level presets and routine
// tables from the input, then a run of feeds (any size, end of input, markers, one to two arrays),
// reads (any room, also less than predicted, after frames already held), resets, delay queries
// and calls with null arguments. The run goes twice: clean, and with allocation failures injected
// where the input asks, each failed call then retried. Every result must be one the call
// documents, no read may write outside its room, nothing may leak, and unless dither adds
// randomness both runs must deliver the same frames, predictions and tags: a failure loses nothing.
#include <cstring>
#include <vector>

#include "engine/conv.h"
#include "engine/dispatch.h"
#include "engine/test_hooks.h"
#include "fuzz/bytes.h"
#include "fuzz/costly.h"

namespace {

using fuzz::Bytes;

constexpr uint32_t kRates[] = {8000,   11025,  16000, 22050, 32000, 44100, 48000, 88200, 96000,
                               176400, 192000, 384000, 768000, 1,   2799,  2800,  44101, 0};
constexpr uint16_t kBits[] = {8, 16, 20, 24, 32, 0, 12};
constexpr uint32_t kMasks[] = {0, 0x4, 0x3, 0x7, 0x33, 0x37, 0x3F, 0x60F, 0x63F, 0xFF, 0x707, 0x80000000};
constexpr uint32_t kModes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 40, 64, 65, 66, 67, 68, 69, 70, 71, 72, 73};
constexpr const char* kTables[] = {nullptr, "x87", "sse", "avx", "avx512"};
constexpr uint32_t kMaxFrames = 2048;  // input frames per run, and room per read

template <class T, size_t N>
T Pick(const T (&table)[N], uint8_t sel) {
  return table[sel % N];
}

ConvFormat FormatFrom(Bytes& b) {
  ConvFormat f{};
  const uint8_t tag = b.U8();
  f.tag = tag % 3 == 0 ? kConvTagPcm : tag % 3 == 1 ? kConvTagFloat : kConvTagExtensible;
  f.channels = b.U8() % 10;  // 0 and 9 are refused
  const uint8_t bits = b.U8();
  f.bitsPerSample = f.tag == kConvTagFloat && bits < 200 ? 32 : Pick(kBits, bits);
  const uint8_t rate = b.U8();
  f.sampleRate = rate == 255 ? b.U32() : Pick(kRates, rate);
  const uint8_t mask = b.U8();
  f.channelMask = mask == 255 ? b.U32() : Pick(kMasks, mask);
  return f;
}

// Bytes per frame of a format the engine opened.
uint32_t FrameBytes(const ConvFormat& f) {
  const uint32_t sample = f.tag == kConvTagFloat ? 4 : f.bitsPerSample == 20 ? 3 : f.bitsPerSample / 8u;
  return sample * f.channels;
}

struct Setup {
  ConvFormat in, out;
  ConvOptions options;
  uint32_t preset;
  const ConvDispatch* table;
  uint8_t failOpenAt;
};

// Sample bytes for a block: silence, noise, full-scale extremes, the input's own bytes, or float
// specials (NaN, infinities, huge and denormal values) whatever the width.
void Samples(Bytes& b, std::vector<uint8_t>* block) {
  const uint8_t kind = b.U8();
  uint32_t seed = b.U8() * 2654435761u + 1;
  switch (kind % 5) {
    case 0: std::fill(block->begin(), block->end(), uint8_t{0}); break;
    case 1:
      for (uint8_t& x : *block) x = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 23);
      break;
    case 2:
      for (size_t i = 0; i < block->size(); ++i) (*block)[i] = (i / 4) % 2 ? 0x80 : 0x7F;
      break;
    case 3: {
      size_t taken = 0;
      const uint8_t* raw = b.Take(block->size(), &taken);
      if (taken > 0) std::memcpy(block->data(), raw, taken);
      std::fill(block->begin() + static_cast<std::ptrdiff_t>(taken), block->end(), uint8_t{0});
      break;
    }
    default: {
      const uint32_t specials[] = {0x7FC00000u, 0x7F800000u, 0xFF800000u, 0x7149F2CAu, 0x00000001u,
                                   0x80000000u, 0x40800000u, 0xC0800000u};
      for (size_t i = 0; i + 4 <= block->size(); i += 4) {
        std::memcpy(block->data() + i, &specials[(seed = seed * 1103515245u + 12345u) >> 29], 4);
      }
    }
  }
}

// What a run delivered, call by call; the clean and the faulty run must agree on it.
struct Log {
  std::vector<uint64_t> values;
  std::vector<uint8_t> bytes;
  void Add(uint64_t v) { values.push_back(v); }
};

// Arms the injected failure for one call of the faulty run.
struct Injection {
  bool faulty;
  uint8_t armed = 0;
  void Before() {
    if (faulty && armed) ConvTestFailAllocation(armed);
  }
  void After() {
    ConvTestFailAllocation(0);
    armed = 0;
  }
};

bool IsOneOf(ConvResult r, std::initializer_list<ConvResult> codes) {
  for (ConvResult c : codes) {
    if (r == c) return true;
  }
  return false;
}

void Run(const Setup& s, Bytes b, bool faulty, Log* log) {
  const int live = ConvTestLiveAllocations();
  Injection inject{faulty};
  ConvState* handle = nullptr;
  inject.armed = s.failOpenAt;
  inject.Before();
  ConvResult r = ConvOpen(&handle, s.preset, &s.in, &s.out, &s.options);
  inject.After();
  if (faulty && r == kConvNoMemory) {
    FUZZ_CHECK(handle == nullptr && ConvTestLiveAllocations() == live);
    r = ConvOpen(&handle, s.preset, &s.in, &s.out, &s.options);
  }
  FUZZ_CHECK(IsOneOf(r, {kConvOk, kConvRefused, kConvNeedsStage, kConvTooLarge}));
  log->Add(r);
  if (r != kConvOk) {
    FUZZ_CHECK(handle == nullptr && ConvTestLiveAllocations() == live);
    return;
  }
  FUZZ_CHECK(ConvCheck(&s.in, &s.out, &s.options) == kConvOk);
  const uint32_t inBytes = FrameBytes(s.in), outBytes = FrameBytes(s.out);
  uint32_t fedFrames = 0, tag = 0;
  uint64_t predicted = 0;
  bool predictionFresh = false, marked = false;
  std::vector<uint8_t> block, second;
  for (int op = 0; op < 64 && !b.empty(); ++op) {
    switch (b.U8() % 7) {
      case 0: {  // feed
        uint32_t frames = b.U16() % 513;
        const uint8_t how = b.U8();
        if (fedFrames + frames > kMaxFrames) frames = 0;
        fedFrames += frames;
        block.assign(static_cast<size_t>(frames) * inBytes, 0);
        Samples(b, &block);
        second = block;
        void* cells[2] = {block.data(), second.data()};
        const uint32_t arrays = how % 3;  // 0: silence, 2: two arrays summed
        const ConvBuffer input{cells, frames, frames, arrays};
        const uint8_t mark = how >> 2 & 1, end = how >> 3 & 1;
        marked |= mark != 0;
        uint64_t out = ~0ull;
        inject.Before();
        ++tag;
        r = ConvFeed(handle, &input, tag, ~tag, mark, end, &out);
        inject.After();
        if (faulty && r == kConvNoMemory) r = ConvFeed(handle, &input, tag, ~tag, mark, end, &out);
        FUZZ_CHECK(IsOneOf(r, {kConvOk, kConvTooLarge}));
        log->Add(r);
        if (r == kConvOk) log->Add(out);
        predicted = r == kConvOk ? out : 0;
        predictionFresh = r == kConvOk;
        break;
      }
      case 1: {  // read
        const uint8_t how = b.U8();
        uint32_t room = 0;
        switch (how % 5) {
          case 0: room = static_cast<uint32_t>(predicted); break;
          case 1: room = static_cast<uint32_t>(predicted / 2); break;
          case 2: room = 1; break;
          case 3: room = 0; break;
          default: room = b.U16() % (kMaxFrames + 1);
        }
        if (room > kMaxFrames) room = kMaxFrames;
        const uint32_t held = how & 0x80 && room > 0 ? 1 : 0;  // frames already in the block
        std::vector<uint8_t> out(static_cast<size_t>(room) * outBytes, 0xA5);  // exactly the room
        void* cell = out.data();
        ConvBuffer output{&cell, held, room, 0};
        uint32_t tags[2] = {0, 0};
        uint8_t more = 2;
        inject.Before();
        r = ConvRead(handle, &output, tags, &more);
        inject.After();
        if (faulty && r == kConvNoMemory) {
          FUZZ_CHECK(output.frames == held);
          r = ConvRead(handle, &output, tags, &more);
        }
        FUZZ_CHECK(r == kConvOk);
        FUZZ_CHECK(output.frames >= held && output.frames <= room && more <= 1);
        for (uint32_t k = 0; k < held * outBytes; ++k) FUZZ_CHECK(out[k] == 0xA5);
        const uint32_t delivered = output.frames - held;
        if (predictionFresh) {
          FUZZ_CHECK(delivered <= predicted);
          if (!marked && held == 0 && room >= predicted) FUZZ_CHECK(delivered == predicted);
        }
        predictionFresh = false;
        predicted = predicted > delivered ? predicted - delivered : 0;
        log->Add(delivered);
        log->Add(tags[0]);
        log->Add(tags[1]);
        log->Add(more);
        log->bytes.insert(log->bytes.end(), out.begin() + held * outBytes, out.begin() + output.frames * outBytes);
        break;
      }
      case 2:
        FUZZ_CHECK(ConvReset(handle) == kConvOk);
        predicted = 0;
        predictionFresh = false;
        break;
      case 3:
        inject.armed = static_cast<uint8_t>(b.U8() % 8 + 1);
        break;
      case 4: {
        uint32_t delay = ~0u;
        FUZZ_CHECK(ConvDelayFrames(handle, &delay) == kConvOk);
        FUZZ_CHECK(delay < (1u << 26));
        log->Add(delay);
        break;
      }
      case 5: {  // null arguments change nothing
        uint64_t out = 0;
        uint32_t tags[2];
        uint8_t more;
        void* nullCell = nullptr;
        const ConvBuffer noArray{&nullCell, 1, 1, 1};
        FUZZ_CHECK(ConvFeed(handle, nullptr, 0, 0, 0, 0, &out) == kConvBadArgument);
        FUZZ_CHECK(ConvFeed(handle, &noArray, 0, 0, 0, 0, &out) == kConvBadArgument);
        FUZZ_CHECK(ConvRead(handle, nullptr, tags, &more) == kConvBadArgument);
        ConvBuffer noHolder{nullptr, 0, 4, 0};
        FUZZ_CHECK(ConvRead(handle, &noHolder, tags, &more) == kConvBadArgument);
        FUZZ_CHECK(ConvDelayFrames(handle, nullptr) == kConvBadArgument);
        break;
      }
      default: {  // a block past the engine's limit is refused and not taken
        void* cell = block.data();
        const uint32_t frames = kConvMaxBlockSamples / s.in.channels + 1;
        const ConvBuffer huge{&cell, frames, frames, 0};
        uint64_t out = 0;
        FUZZ_CHECK(ConvFeed(handle, &huge, 0, 0, 0, 0, &out) == kConvTooLarge);
      }
    }
  }
  // The clipped samples are counted once each, also where a failed read was retried.
  uint64_t clipped = 0;
  FUZZ_CHECK(ConvClippedSamples(handle, &clipped) == kConvOk);
  log->Add(clipped);
  FUZZ_CHECK(ConvClose(&handle) == kConvOk && handle == nullptr);
  FUZZ_CHECK(ConvTestLiveAllocations() == live);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes b(data, size);
  Setup s{};
  s.in = FormatFrom(b);
  s.out = FormatFrom(b);
  s.options.mode = Pick(kModes, b.U8());
  s.options.quality = b.U8() % 3;
  s.options.flags = b.U8();
  s.preset = b.U8() % 8;
  const char* name = Pick(kTables, b.U8());
  s.failOpenAt = b.U8() % 12;
  s.table = name ? ConvDispatchNamed(name) : nullptr;
  if (s.table && !ConvDispatchRuns(s.table)) s.table = nullptr;
  if (fuzz::Costly(s.in.sampleRate, s.out.sampleRate, s.options.quality, s.out.channels)) return 0;
  ConvForceDispatch(s.table);
  Log clean, faulty;
  Run(s, b, false, &clean);
  Run(s, b, true, &faulty);
  ConvForceDispatch(nullptr);
  const bool random = (s.options.flags & (kConvFlagDither | kConvFlagDitherTriangular)) != 0;
  if (!random) {
    FUZZ_CHECK(clean.values == faulty.values);
    FUZZ_CHECK(clean.bytes == faulty.bytes);
  }
  return 0;
}
