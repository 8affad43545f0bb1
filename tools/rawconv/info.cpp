/*
 * Prints the description behind rawconv -i from what an already opened AudioReader knows. The
 * format comes first, then the warnings, then tags and markers. Times in seconds are frames
 * divided by the file's own sample rate.
 */
#include "tools/rawconv/info.h"

#include <cstdio>

#include "frontend/names.h"
#include "tools/rawconv/metadata.h"
#include "tools/rawconv/report.h"

namespace rawconv {

void PrintInfo(const std::string& path, const AudioReader& r) {
  const wav::Format& f = r.format();
  const char* layout = LayoutName(f.channelMask);
  std::printf("%s\n", path.c_str());
  std::printf("  container     %s\n", r.container());
  if (!r.coding().empty()) std::printf("  coding        %s\n", r.coding().c_str());
  std::printf("  sample rate   %u Hz\n", f.sampleRate);
  // The two widths differ for 20-bit samples, which print as "24 bits (20 valid)".
  std::printf("  width         %u bits (%u valid)\n", f.containerBits, f.validBits);
  std::printf("  channels      %u\n", f.channels);
  std::printf("  mask          0x%X (%s)%s%s\n", f.channelMask, SpeakerNames(f.channelMask).c_str(),
              *layout ? " " : "", layout);
  std::printf("  samples       %s%s\n", f.isFloat ? "32-bit float" : "integer PCM",
              f.extensible ? ", extensible header" : "");
  // kUnknownLength is a marker, not a count, so it is tested before any division by the rate.
  if (r.frames() == AudioReader::kUnknownLength) {
    std::printf("  length        unknown (a stream, read to its end)\n");
  } else {
    std::printf("  length        %llu frames, %.3f s\n", static_cast<unsigned long long>(r.frames()),
                double(r.frames()) / f.sampleRate);
  }
  // Zero means that the reader found no shortfall.
  if (r.promised()) {
    std::printf("  warning       the header promises %llu frames: the file is cut short\n",
                static_cast<unsigned long long>(r.promised()));
  }
  if (!r.warning().empty()) std::printf("  warning       %s\n", r.warning().c_str());
  const Metadata& m = r.metadata();
  for (const auto& kv : m.tags) std::printf("  %-13s %s\n", TagName(kv.first), kv.second.c_str());
  for (const Cue& c : m.cues) {
    // Frame 22050 at 44100 Hz prints as 0.500 s; an unlabelled marker ends there, without the
    // colon.
    std::printf("  marker %-6u frame %llu (%.3f s)%s%s\n", c.id, static_cast<unsigned long long>(c.frame),
                double(c.frame) / f.sampleRate, c.label.empty() ? "" : ": ", c.label.c_str());
  }
}

}  // namespace rawconv
