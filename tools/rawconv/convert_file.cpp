// One file's conversion: the body of the single-file command line, run per file by batch mode.
#include "tools/rawconv/convert_file.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "tools/rawconv/convert.h"
#include "tools/rawconv/info.h"
#include "tools/rawconv/metadata.h"
#include "tools/rawconv/output_path.h"
#include "tools/rawconv/progress.h"
#include "frontend/names.h"

namespace rawconv {
namespace {

int Fail(int code, const std::string& file, const std::string& reason) {
  Say("rawconv: " + file + (file.empty() ? "" : ": ") + reason);
  return code;
}

// The frames the header promised, when the data turned out shorter (a file cut short); else 0.
uint64_t Promised(const AudioReader& r, uint64_t framesRead) {
  // promised() is 0 unless the header claims more than the reader found, and frames() is then the
  // yardstick: 1000 declared and 800 read gives 1000. A stream of unknown length gives 0.
  const uint64_t declared = r.promised() ? r.promised() : r.frames();
  return declared != AudioReader::kUnknownLength && framesRead < declared ? declared : 0;
}

// One warning for what of the input's tags and markers the output cannot hold.
void WarnUnheld(const std::string& output, Container container, const AudioWriter& writer, const Metadata& m) {
  if (m.empty()) return;
  const std::string lost = Unheld(container, m);
  // Tested first, because a WAV stream drops all of the metadata, whatever a WAV file could keep.
  if (!writer.HoldsMetadata()) {
    Say("rawconv: " + output + ": warning: a WAV stream holds no tags or markers: left out");
  } else if (!lost.empty()) {
    Say("rawconv: " + output + ": warning: " + ContainerName(container) + " files cannot hold the input's " + lost +
        ": left out");
  }
}

}  // namespace

// Options, paths and formats are checked before the output is opened, so a refusal up to there
// leaves no output behind. A later early return destroys the uncommitted writer, which removes the
// unfinished output. Failures are printed here; the caller needs only the exit code.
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
  Container container = Container::kWav;
  if (!o.info && !OutputContainer(output, o.type, &container, &error)) return fail(kExitUsage, output, error);
  const std::string range = o.compressionGiven ? CompressionRange(container, o.compression) : "";
  if (!range.empty()) return fail(kExitUsage, "", range);

  std::unique_ptr<AudioReader> reader = OpenInput(input, &error);
  if (!reader) return fail(kExitFile, input, error);
  outcome.rate = reader->format().sampleRate;
  if (o.info) return PrintInfo(input, *reader), outcome;
  // This must precede OpenOutput, which could otherwise replace the file being read. "-" for both
  // is no clash, since standard input and standard output are different streams.
  if ((output == input && input != "-") || OverwritesInput(input, output)) {
    return fail(kExitUsage, output, "the output would overwrite the input");
  }
  if (!reader->warning().empty()) Say("rawconv: " + input + ": warning: " + reader->warning());

  Job job{&o, reader.get(), EngineInput(reader->format()), EngineOutput(o, reader->format(), container), {}};
  job.audioMicros = audioMicros;
  job.outFile = FileFormat(job.out);
  job.outFile.wide = job.outFile.isFloat && WideOutput(o, reader->format());
  // Set before CannotHold, which compares this mask with the one the container implies. 0x3F has
  // six bits set, one for each channel.
  if (!o.host.empty() && job.out.channels == 6) job.outFile.channelMask = 0x3F;  // the plug-in's 5.1

  const uint64_t expected = ExpectedOutputBytes(job);
  const std::string why = CannotHold(container, job.outFile, expected);
  if (!why.empty()) return fail(kExitFile, output, why);
  std::unique_ptr<AudioWriter> writer =
      OpenOutput(output, container, job.outFile, expected, Encoding{o.compressionGiven ? o.compression : NAN}, &error);
  if (!writer) return fail(kExitFile, output, error);
  Metadata meta = reader->metadata();
  WarnUnheld(output, container, *writer, meta);
  // Tags have to reach the writer before its first Write. The cue positions are still input frames
  // here and are replaced after the run.
  writer->SetMetadata(meta);
  const std::vector<uint64_t> marks = SortedCueFrames(meta);
  Result r = o.host.empty() ? RunEngine(job, writer.get(), marks) : RunHost(job, writer.get(), marks);
  // Copied before the exit test, so that a failed run still tells how far it came.
  outcome.framesIn = r.framesIn;
  outcome.framesOut = r.framesOut;
  outcome.clipped = r.clipped;
  if (r.exit != kExitOk) return fail(r.exit, r.exit == kExitRefused ? input : output, r.error);
  // `marks` and `r.markOut` run in parallel: one index gives a marker's input frame and its output
  // frame. The moved cues must be handed over before Commit to take effect.
  MoveCues(&meta, marks, r.markOut, r.framesOut);
  writer->SetMetadata(meta);
  if (!writer->Commit(&error)) return fail(kExitFile, output, error);
  // Asked only after the run, because a stream shows that it was cut short only at its end. This
  // is a warning: the output is already committed and the exit code stays kExitOk.
  if (const uint64_t promised = Promised(*reader, r.framesIn)) {
    Say("rawconv: " + input + ": warning: the header promises " + std::to_string(promised) +
        " frames, the file holds " + std::to_string(r.framesIn) + "; converted those");
  }
  // Batch mode sets `named`, since with several files under way the message must say which one it
  // means.
  if (r.clipped) {
    Say("rawconv: " + (named ? input + ": " : std::string()) + Thousands(r.clipped) + " samples clipped (mode " +
        ModeName(o.mode) + ")" + (o.level == kConvLevelUnity ? "; try --level 2" : ""));
  }
  if (o.verbose) {
    // When the audio itself goes to standard output these lines go to stderr, so that no text
    // lands among the samples.
    std::FILE* out = MessageStream(o);
    std::fprintf(out, "%s: %s, %s, %llu frames, peak %s\n", input.c_str(), reader->container(),
                 Describe(reader->format()).c_str(), static_cast<unsigned long long>(r.framesIn),
                 r.peakIn.Text().c_str());
    if (!reader->coding().empty()) std::fprintf(out, "%s: decoded from %s\n", input.c_str(), reader->coding().c_str());
    // The plug-in keeps no count of clipped samples that a host could read.
    const std::string clipped = o.host.empty() ? ", " + Thousands(r.clipped) + " samples clipped" : "";
    std::fprintf(out, "%s: %s, %s, %llu frames, peak %s%s\n", output.c_str(), ContainerName(container),
                 Describe(job.outFile).c_str(), static_cast<unsigned long long>(r.framesOut),
                 r.peakOut.Text().c_str(), clipped.c_str());
  }
  return outcome;
}

}  // namespace rawconv
