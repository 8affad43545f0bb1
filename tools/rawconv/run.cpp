// The block loop shared by both ways of converting, and the two converters it drives.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "tools/rawconv/convert.h"
#include "tools/rawconv/host_runner.h"
#include "tools/rawconv/progress.h"

namespace rawconv {
namespace {

// Converts one input block (the last one when `last`); what it delivers is the first *delivered
// frames of `out`, which it may grow (and never needs to clear).
using BlockFn = std::function<bool(const uint8_t* data, uint32_t frames, bool last,
                                   std::vector<uint8_t>* out, uint32_t* delivered, std::string* error)>;

// One block's output stays within this many bytes whatever the ratio: a 1 Hz input up-sampled to
// 48 kHz would otherwise make a block of gigabytes from 4096 frames.
constexpr uint64_t kBlockOutputBytes = uint64_t(4) << 20;

Result Loop(const Job& job, AudioWriter* writer, const BlockFn& convert) {
  Result r;
  const Options& o = *job.options;
  const wav::Format& inFile = job.reader->format();
  const uint64_t total = job.reader->frames();
  const bool known = total != AudioReader::kUnknownLength;
  Progress progress(!o.quiet && known && (o.showProgress || ::isatty(2)), total, inFile.sampleRate);
  const uint32_t want = BlockFrames(job);
  std::vector<uint8_t> block(size_t(want) * inFile.FrameBytes()), output;
  for (;;) {
    const uint32_t n = job.reader->Read(block.data(), want);
    if (job.reader->failed()) return r.exit = kExitFile, r.error = "read error", r;
    // A short read is the end of the data, also where the header promised more (a file cut
    // short) or promised nothing (a stream).
    const bool last = n < want || (known && r.framesIn + n >= total);
    r.framesIn += n;
    if (o.verbose) r.peakIn.Add(block.data(), n, inFile);
    // After the last block the converter is asked again, with no frames, while it delivers: a
    // steep up-sampling lets its tail out in bounded pieces.
    for (uint32_t frames = 0, fed = n;; fed = 0) {
      frames = 0;
      if (!convert(block.data(), fed, last, &output, &frames, &r.error)) return r.exit = kExitFile, r;
      r.framesOut += frames;
      if (o.verbose) r.peakOut.Add(output.data(), frames, job.outFile);
      if (!writer->Write(output.data(), frames)) return r.exit = kExitFile, r.error = "write error", r;
      if (!last || frames == 0) break;
    }
    progress.Update(r.framesIn);
    if (last) return r;
  }
}

}  // namespace

uint64_t ExpectedOutputBytes(const Job& job) {
  const uint64_t frames = job.reader->frames();
  if (frames == AudioReader::kUnknownLength) return AudioReader::kUnknownLength;
  // Rounded up, as the resampler delivers a partial output step at the end.
  const unsigned __int128 out = (static_cast<unsigned __int128>(frames) * job.out.sampleRate +
                                 job.in.sampleRate - 1) / job.in.sampleRate;
  const unsigned __int128 bytes = out * job.outFile.FrameBytes();
  return bytes >= AudioReader::kUnknownLength ? AudioReader::kUnknownLength - 1 : uint64_t(bytes);
}

uint32_t BlockFrames(const Job& job) {
  const uint64_t perInput = uint64_t(job.outFile.FrameBytes()) * job.out.sampleRate;  // per second
  const uint64_t fit = kBlockOutputBytes * job.in.sampleRate / perInput;
  const uint32_t block = job.options->block;
  return fit < 1 ? 1 : fit < block ? uint32_t(fit) : block;
}

Result RunEngine(const Job& job, AudioWriter* writer) {
  const Options& o = *job.options;
  ConvOptions options{o.mode, o.quality,
                      (o.dither ? kConvFlagDither : 0u) | (o.shape == 1 ? kConvFlagShape1 : 0u) |
                          (o.shape == 2 ? kConvFlagShape2 : 0u)};
  if (!o.kernel.empty()) {
    const ConvResult forced = ConvForceTable(o.kernel.c_str());
    Result r;
    r.exit = kExitUsage;
    if (forced == kConvRefused) return r.error = "unknown kernel '" + o.kernel + "' (x87, sse, avx or avx512)", r;
    if (forced != kConvOk) return r.error = "this processor cannot run the " + o.kernel + " kernel", r;
  }
  ConvState* engine = nullptr;
  const ConvResult code = ConvOpen(&engine, o.level, &job.in, &job.out, &options);
  if (code != kConvOk) {
    Result r;
    const bool refused = code != kConvNoMemory;
    r.exit = refused ? kExitRefused : kExitFile;
    ConvReason reason;
    const char* why = "not enough memory";
    if (refused) ConvExplain(o.level, &job.in, &job.out, &options, &reason, &why);
    r.error = (refused ? "format pair refused: " : "cannot open the conversion: ") + std::string(why);
    return r;
  }
  const uint32_t outFrameBytes = job.outFile.FrameBytes();
  // The stages' fixed delay (the limiter's look-ahead) is dropped, so that output frame k belongs
  // to input frame k; with the end of the input flushed, nothing is lost at either end.
  uint32_t skip = 0;
  ConvDelayFrames(engine, &skip);
  const char* table = "";
  ConvTableName(engine, &table);
  if (o.verbose) std::fprintf(MessageStream(o), "routine table: %s\n", table);
  Result r = Loop(job, writer, [&](const uint8_t* data, uint32_t frames, bool last,
                                   std::vector<uint8_t>* out, uint32_t* delivered, std::string* error) {
    void* cell = const_cast<uint8_t*>(data);
    ConvBuffer input{&cell, frames, frames, 1};
    uint64_t predicted = 0;
    do {  // a piece of the tail may go entirely to the frames dropped at the start
      if (ConvFeed(engine, &input, 0, 0, 0, last && o.flush ? 1 : 0, &predicted) != kConvOk) {
        return *error = "the engine could not take a block", false;
      }
      input.frames = input.capacity = 0;
      if (out->size() < predicted * outFrameBytes) out->resize(size_t(predicted) * outFrameBytes);
      void* outCell = out->data();
      ConvBuffer output{&outCell, 0, uint32_t(predicted), 1};
      uint32_t tags[2];
      uint8_t more = 0;
      if (ConvRead(engine, &output, tags, &more) != kConvOk) {
        return *error = "the engine could not deliver a block", false;
      }
      const uint32_t dropped = output.frames < skip ? output.frames : skip;
      if (dropped) {
        std::memmove(out->data(), out->data() + size_t(dropped) * outFrameBytes,
                     size_t(output.frames - dropped) * outFrameBytes);
        skip -= dropped;
      }
      *delivered = output.frames - dropped;
    } while (last && *delivered == 0 && predicted > 0);
    return true;
  });
  ConvClose(&engine);
  return r;
}

Result RunHost(const Job& job, AudioWriter* writer) {
  const Options& o = *job.options;
  Result r;
  auto refuse = [&](const char* what) {
    r.exit = kExitUsage;
    r.error = std::string(what) + " is not offered by the plug-in (--host)";
    return r;
  };
  if (o.mode) return refuse("--mode");
  if (o.quality) return refuse("--quality");
  if (o.dither) return refuse("--dither");
  if (o.shape) return refuse("--shape");
  if (o.level != kConvLevelUnity) return refuse("--level");
  if (!o.kernel.empty()) return refuse("--kernel");
  if (o.isFloat) return refuse("--float");
  if (job.in.tag == kConvTagFloat || job.out.tag == kConvTagFloat) {
    // The command line is fine; it is the file that the plug-in cannot take.
    r.exit = kExitRefused;
    r.error = "format pair refused: the plug-in takes integer samples only, not float (--host)";
    return r;
  }

  HostRunner host;
  if (!host.Load(o.host, &r.error)) return r.error = o.host + ": " + r.error, r.exit = kExitFile, r;
  const PcmFormat hostIn = {job.in.sampleRate, job.in.bitsPerSample, job.in.channels, job.in.channelMask};
  const PcmFormat hostOut = {job.out.sampleRate, job.out.bitsPerSample, job.out.channels, job.out.channelMask};
  if (!host.Create(hostIn, hostOut, &r.error)) return r.exit = kExitRefused, r;
  const uint32_t inFrameBytes = job.reader->format().FrameBytes();
  const uint32_t outFrameBytes = job.outFile.FrameBytes();
  return Loop(job, writer, [&](const uint8_t* data, uint32_t frames, bool, std::vector<uint8_t>* out,
                               uint32_t* delivered, std::string* error) {
    if (frames == 0) return true;
    const void* result = nullptr;
    int32_t bytes = 0;
    if (!host.Process(data, int32_t(frames * inFrameBytes), &result, &bytes, error)) return false;
    if (bytes <= 0) return true;
    const auto* begin = static_cast<const uint8_t*>(result);
    out->assign(begin, begin + bytes);
    *delivered = uint32_t(bytes) / outFrameBytes;
    return true;
  });
}

}  // namespace rawconv
