// One file's conversion: the body of the single-file command line, run per file by batch mode.
#include "tools/rawconv/convert_file.h"

#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "tools/rawconv/convert.h"
#include "tools/rawconv/progress.h"
#include "frontend/names.h"

namespace rawconv {
namespace {

int Fail(int code, const std::string& file, const std::string& reason) {
  Say("rawconv: " + file + (file.empty() ? "" : ": ") + reason);
  return code;
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return a != "-" && b != "-" && ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The frames the header promised, when the data turned out shorter (a file cut short); else 0.
uint64_t Promised(const AudioReader& r, uint64_t framesRead) {
  const uint64_t declared = r.promised() ? r.promised() : r.frames();
  return declared != AudioReader::kUnknownLength && framesRead < declared ? declared : 0;
}

void PrintInfo(const std::string& path, const AudioReader& r) {
  const wav::Format& f = r.format();
  const char* layout = LayoutName(f.channelMask);
  std::printf("%s\n", path.c_str());
  std::printf("  container     %s\n", r.container());
  std::printf("  sample rate   %u Hz\n", f.sampleRate);
  std::printf("  width         %u bits (%u valid)\n", f.containerBits, f.validBits);
  std::printf("  channels      %u\n", f.channels);
  std::printf("  mask          0x%X (%s)%s%s\n", f.channelMask, SpeakerNames(f.channelMask).c_str(),
              *layout ? " " : "", layout);
  std::printf("  samples       %s%s\n", f.isFloat ? "32-bit float" : "integer PCM",
              f.extensible ? ", extensible header" : "");
  if (r.frames() == AudioReader::kUnknownLength) {
    std::printf("  length        unknown (a stream, read to its end)\n");
    return;
  }
  std::printf("  length        %llu frames, %.3f s\n", static_cast<unsigned long long>(r.frames()),
              double(r.frames()) / f.sampleRate);
  if (r.promised()) {
    std::printf("  warning       the header promises %llu frames: the file is cut short\n",
                static_cast<unsigned long long>(r.promised()));
  }
}

}  // namespace

FileOutcome ConvertFile(const Options& o, std::atomic<uint64_t>* audioMicros, bool named) {
  const std::string& input = o.input;
  const std::string& output = o.output;
  FileOutcome outcome;
  auto fail = [&](int code, const std::string& file, const std::string& reason) {
    Fail(code, file, reason);
    outcome.exit = code;
    return outcome;
  };
  std::string error;
  std::unique_ptr<AudioReader> reader = OpenInput(input, &error);
  if (!reader) return fail(kExitFile, input, error);
  outcome.rate = reader->format().sampleRate;
  if (o.info) return PrintInfo(input, *reader), outcome;
  if (output == input && input != "-") return fail(kExitUsage, output, "the output would overwrite the input");
  if (SameFile(input, output)) return fail(kExitUsage, output, "the output would overwrite the input");

  Job job{&o, reader.get(), EngineInput(reader->format()), EngineOutput(o, reader->format()), {}};
  job.audioMicros = audioMicros;
  job.outFile = FileFormat(job.out);
  if (!o.host.empty() && job.out.channels == 6) job.outFile.channelMask = 0x3F;  // the plug-in's 5.1

  Container container = ContainerOfPath(output);
  if (!o.type.empty()) ParseContainer(o.type, &container);
  const uint64_t expected = ExpectedOutputBytes(job);
  const std::string why = CannotHold(container, job.outFile, expected);
  if (!why.empty()) return fail(kExitFile, output, why);
  std::unique_ptr<AudioWriter> writer = OpenOutput(output, container, job.outFile, expected, &error);
  if (!writer) return fail(kExitFile, output, error);
  Result r = o.host.empty() ? RunEngine(job, writer.get()) : RunHost(job, writer.get());
  outcome.framesIn = r.framesIn;
  outcome.framesOut = r.framesOut;
  outcome.clipped = r.clipped;
  if (r.exit != kExitOk) return fail(r.exit, r.exit == kExitRefused ? input : output, r.error);
  if (!writer->Commit(&error)) return fail(kExitFile, output, error);
  if (const uint64_t promised = Promised(*reader, r.framesIn)) {
    Say("rawconv: " + input + ": warning: the header promises " + std::to_string(promised) +
        " frames, the file holds " + std::to_string(r.framesIn) + "; converted those");
  }
  if (r.clipped) {
    Say("rawconv: " + (named ? input + ": " : std::string()) + Thousands(r.clipped) + " samples clipped (mode " +
        ModeName(o.mode) + ")" + (o.level == kConvLevelUnity ? "; try --level 2" : ""));
  }
  if (o.verbose) {
    std::FILE* out = MessageStream(o);
    std::fprintf(out, "%s: %s, %s, %llu frames, peak %s\n", input.c_str(), reader->container(),
                 Describe(reader->format()).c_str(), static_cast<unsigned long long>(r.framesIn),
                 r.peakIn.Text().c_str());
    // The plug-in keeps no count of clipped samples that a host could read.
    const std::string clipped = o.host.empty() ? ", " + Thousands(r.clipped) + " samples clipped" : "";
    std::fprintf(out, "%s: %s, %s, %llu frames, peak %s%s\n", output.c_str(), ContainerName(container),
                 Describe(job.outFile).c_str(), static_cast<unsigned long long>(r.framesOut),
                 r.peakOut.Text().c_str(), clipped.c_str());
  }
  return outcome;
}

}  // namespace rawconv
