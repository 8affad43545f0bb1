// rawconv: converts audio files through the conversion engine, or through the plug-in library as
// an audio host does (--host).
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "tools/rawconv/convert.h"
#include "tools/rawconv/info.h"
#include "tools/rawconv/metadata.h"
#include "tools/rawconv/output_path.h"
#include "tools/rawconv/temp_file.h"
#include "frontend/names.h"

namespace {

using namespace rawconv;

// Hands `code` back so that a caller can report and return in one statement. An empty `file` also
// drops the separator, for errors that belong to no file.
int Fail(int code, const std::string& file, const std::string& reason) {
  std::fprintf(stderr, "rawconv: %s%s%s\n", file.c_str(), file.empty() ? "" : ": ", reason.c_str());
  return code;
}

// The frames the header promised, when the data turned out shorter (a file cut short); else 0.
uint64_t Promised(const AudioReader& r, uint64_t framesRead) {
  // promised() is nonzero when the reader already noticed the shortfall; otherwise the declared
  // length is compared with what was really read. With 48000 declared and 30000 read the result is
  // 48000; with all 48000 read it is 0.
  const uint64_t declared = r.promised() ? r.promised() : r.frames();
  return declared != AudioReader::kUnknownLength && framesRead < declared ? declared : 0;
}

// One warning for what of the input's tags and markers the output cannot hold.
void WarnUnheld(const std::string& output, Container container, const AudioWriter& writer, const Metadata& m) {
  if (m.empty()) return;
  const std::string lost = Unheld(container, m);
  // Asked first because a WAV stream still has the container kWav, for which Unheld would report
  // most tags as held.
  if (!writer.HoldsMetadata()) {
    std::fprintf(stderr, "rawconv: %s: warning: a WAV stream holds no tags or markers: left out\n", output.c_str());
  } else if (!lost.empty()) {
    std::fprintf(stderr, "rawconv: %s: warning: %s files cannot hold the input's %s: left out\n", output.c_str(),
                 ContainerName(container), lost.c_str());
  }
}

}  // namespace

// Runs one conversion in a fixed order: options, output container, input, format checks, output,
// samples, metadata, commit. Whatever can be refused is refused before OpenOutput, and each
// failure returns at once with its exit code, so Commit is reached only by a conversion that
// succeeded.
int main(int argc, char** argv) {
  Options o;
  std::string error;
  if (!ParseOptions(argc, argv, &o, &error)) {
    Fail(kExitUsage, "", error);
    std::fputs("Try 'rawconv --help'.\n", stderr);
    return kExitUsage;
  }
  if (o.help) return std::fputs(kUsage, stdout), std::fputs(("\n" + ModeHelp()).c_str(), stdout), kExitOk;
  if (o.version) return std::puts("rawconv " RAWCONV_VERSION), kExitOk;
  // Set up before an output is opened, so that an interrupt during the conversion finds it in
  // place.
  RemoveTempFilesOnInterrupt();

  Container container = Container::kWav;
  // With -i there is no output name to judge, so the container keeps its initial value.
  if (!o.info && !OutputContainer(o.output, o.type, &container, &error)) return Fail(kExitUsage, o.output, error);
  const std::string range = o.compressionGiven ? CompressionRange(container, o.compression) : "";
  if (!range.empty()) return Fail(kExitUsage, "", range);

  std::unique_ptr<AudioReader> reader = OpenInput(o.input, &error);
  if (!reader) return Fail(kExitFile, o.input, error);
  if (o.info) return PrintInfo(o.input, *reader), kExitOk;
  // Equal names are refused except "-", which stands for two different streams. This has to come
  // before OpenOutput.
  if ((o.output == o.input && o.input != "-") || OverwritesInput(o.input, o.output)) {
    return Fail(kExitUsage, o.output, "the output would overwrite the input");
  }
  if (!reader->warning().empty()) std::fprintf(stderr, "rawconv: %s: warning: %s\n", o.input.c_str(), reader->warning().c_str());

  // The job keeps pointers to the options and the reader, so both must outlive the run. Passing
  // the container lets a lossy one ask the engine for float samples.
  Job job{&o, reader.get(), EngineInput(reader->format()), EngineOutput(o, reader->format(), container), {}};
  job.outFile = FileFormat(job.out);
  // A 64-bit float input stays 64-bit when neither -b nor -f is given; -f alone narrows it to 32.
  job.outFile.wide = job.outFile.isFloat && WideOutput(o, reader->format());
  // Changes only the file's description, not the format asked of the plug-in, and must precede
  // CannotHold, which judges this mask.
  if (!o.host.empty() && job.out.channels == 6) job.outFile.channelMask = 0x3F;  // the plug-in's 5.1

  const uint64_t expected = ExpectedOutputBytes(job);
  const std::string why = CannotHold(container, job.outFile, expected);
  if (!why.empty()) return Fail(kExitFile, o.output, why);
  // NAN stands for "not given": ParseOptions accepts only finite numbers, while 0 and -1 are
  // values a user can ask for.
  std::unique_ptr<AudioWriter> writer =
      OpenOutput(o.output, container, job.outFile, expected, Encoding{o.compressionGiven ? o.compression : NAN}, &error);
  if (!writer) return Fail(kExitFile, o.output, error);
  Metadata meta = reader->metadata();
  WarnUnheld(o.output, container, *writer, meta);
  writer->SetMetadata(meta);
  // Taken while the cues still hold input frames; MoveCues needs this same list to find each cue's
  // output frame.
  const std::vector<uint64_t> marks = SortedCueFrames(meta);
  Result r = o.host.empty() ? RunEngine(job, writer.get(), marks) : RunHost(job, writer.get(), marks);
  // A refused format pair is reported against the input, any other failure against the output.
  if (r.exit != kExitOk) return Fail(r.exit, r.exit == kExitRefused ? o.input : o.output, r.error);
  MoveCues(&meta, marks, r.markOut, r.framesOut);
  // Replaces the metadata set before the run, whose cues still had input positions.
  writer->SetMetadata(meta);
  if (!writer->Commit(&error)) return Fail(kExitFile, o.output, error);
  // Only known after the run, since framesIn counts what was really read. It is a warning: the
  // exit code stays 0.
  if (const uint64_t promised = Promised(*reader, r.framesIn)) {
    std::fprintf(stderr, "rawconv: %s: warning: the header promises %llu frames, the file holds %llu; converted those\n",
                 o.input.c_str(), static_cast<unsigned long long>(promised),
                 static_cast<unsigned long long>(r.framesIn));
  }
  if (o.verbose) {
    std::FILE* out = MessageStream(o);
    std::fprintf(out, "%s: %s, %s, %llu frames, peak %s\n", o.input.c_str(), reader->container(),
                 Describe(reader->format()).c_str(), static_cast<unsigned long long>(r.framesIn),
                 r.peakIn.Text().c_str());
    if (!reader->coding().empty()) std::fprintf(out, "%s: decoded from %s\n", o.input.c_str(), reader->coding().c_str());
    std::fprintf(out, "%s: %s, %s, %llu frames, peak %s\n", o.output.c_str(), ContainerName(container),
                 Describe(job.outFile).c_str(), static_cast<unsigned long long>(r.framesOut),
                 r.peakOut.Text().c_str());
  }
  return kExitOk;
}
