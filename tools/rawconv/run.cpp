// The block loop shared by both ways of converting, and the two converters it drives.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "frontend/aligned.h"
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
    if (job.reader->failed()) return r.exit = kExitFile, r.error = job.reader->ReadError(), r;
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
      if (!writer->Write(output.data(), frames)) return r.exit = kExitFile, r.error = writer->WriteError(), r;
      if (!last || frames == 0) break;
    }
    progress.Update(r.framesIn);
    if (job.audioMicros) job.audioMicros->fetch_add(uint64_t(n) * 1000000 / inFile.sampleRate, std::memory_order_relaxed);
    if (last) return r;
  }
}

}  // namespace

uint64_t ExpectedOutputBytes(const Job& job) {
  const uint64_t frames = job.reader->frames();
  if (frames == AudioReader::kUnknownLength) return AudioReader::kUnknownLength;
  const unsigned __int128 out = OutputFramesOf(frames, job.in.sampleRate, job.out.sampleRate);
  const unsigned __int128 bytes = out * job.outFile.FrameBytes() * (job.outFile.wide ? 2u : 1u);
  return bytes >= AudioReader::kUnknownLength ? AudioReader::kUnknownLength - 1 : uint64_t(bytes);
}

uint32_t BlockFrames(const Job& job) {
  const uint64_t perInput = uint64_t(job.outFile.FrameBytes()) * job.out.sampleRate;  // per second
  const uint64_t fit = kBlockOutputBytes * job.in.sampleRate / perInput;
  const uint32_t block = job.options->block;
  return fit < 1 ? 1 : fit < block ? uint32_t(fit) : block;
}

Result RunEngine(const Job& job, AudioWriter* writer) { return RunEngine(job, writer, {}); }
Result RunHost(const Job& job, AudioWriter* writer) { return RunHost(job, writer, {}); }

Result RunEngine(const Job& job, AudioWriter* writer, const std::vector<uint64_t>& marks) {
  const Options& o = *job.options;
  ConvOptions options{o.mode, o.quality, CodingFlags(o.dither, o.shape)};
  if (!o.kernel.empty()) {
    const ConvResult forced = ConvForceTable(o.kernel.c_str());
    Result r;
    r.exit = kExitUsage;
    if (forced == kConvRefused) return r.error = "unknown kernel '" + o.kernel + "' (x87, sse, avx or avx512)", r;
    if (forced != kConvOk) return r.error = "this processor cannot run the " + o.kernel + " kernel", r;
  }
  AlignedConversion conversion;
  std::string why;
  const ConvResult code = conversion.Open(o.level, job.in, job.out, options, &why);
  if (code != kConvOk) {
    Result r;
    const bool refused = code != kConvNoMemory;
    r.exit = refused ? kExitRefused : kExitFile;
    r.error = (refused ? "format pair refused: " : "cannot open the conversion: ") + why;
    return r;
  }
  if (o.verbose) std::fprintf(MessageStream(o), "routine table: %s\n", conversion.TableName());
  conversion.SetMarks(marks);
  // Output frame k belongs to input frame k; with the end of the input flushed, nothing is lost
  // at either end.
  Result r = Loop(job, writer, [&](const uint8_t* data, uint32_t frames, bool last,
                                   std::vector<uint8_t>* out, uint32_t* delivered, std::string* error) {
    out->clear();
    bool more = false;
    if (conversion.Convert(data, frames, last && o.flush, out, &more, error) != kConvOk) return false;
    *delivered = uint32_t(out->size() / job.outFile.FrameBytes());
    return true;
  });
  ConvClippedSamples(conversion.engine(), &r.clipped);
  r.markOut = conversion.MarkOutputs();
  return r;
}

Result RunHost(const Job& job, AudioWriter* writer, const std::vector<uint64_t>& marks) {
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
  std::vector<uint64_t> markOut;
  for (uint64_t m : marks) markOut.push_back(ScaledFrame(m, job.in.sampleRate, job.out.sampleRate));
  r = Loop(job, writer, [&](const uint8_t* data, uint32_t frames, bool, std::vector<uint8_t>* out,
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
  r.markOut = markOut;
  return r;
}

}  // namespace rawconv
