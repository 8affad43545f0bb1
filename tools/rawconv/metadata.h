// What an audio file says about its sound besides the samples: text tags (title, artist, ...) and
// markers (WAV cue points with their labels). Read from any container, written to any that can
// hold them; what a container cannot hold is named, so that it is never dropped unsaid.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/rawconv/audio_file.h"

namespace rawconv {

// The text tags, numbered as libsndfile numbers them (SF_STR_*).
enum class Tag : int {
  kTitle = 1, kCopyright = 2, kSoftware = 3, kArtist = 4, kComment = 5, kDate = 6, kAlbum = 7,
  kLicense = 8, kTrackNumber = 9, kGenre = 16,
};
constexpr Tag kTags[] = {Tag::kTitle, Tag::kCopyright, Tag::kSoftware, Tag::kArtist, Tag::kComment,
                         Tag::kDate, Tag::kAlbum, Tag::kLicense, Tag::kTrackNumber, Tag::kGenre};
// "title", "track number", ...
const char* TagName(Tag t);

// A marker: a position in frames and an optional label.
struct Cue {
  uint32_t id = 0;
  uint64_t frame = 0;
  std::string label;
};

struct Metadata {
  std::vector<std::pair<Tag, std::string>> tags;  // at most one of each, in kTags order
  std::vector<Cue> cues;                          // in the file's order
  bool empty() const { return tags.empty() && cues.empty(); }
  // The value of `t`, or null.
  const std::string* Find(Tag t) const;
  void Set(Tag t, const std::string& value);  // an empty value is not kept
};

// Whether `container` can hold tag `t` (as written here: WAV's LIST INFO by rawconv's own writer,
// the others through libsndfile) and markers.
bool HoldsTag(Container container, Tag t);
bool HoldsCues(Container container);
// What of `m` `container` cannot hold, as "album, genre and 3 markers"; empty when it holds it all.
std::string Unheld(Container container, const Metadata& m);

// The cues' frames in ascending order, as a conversion follows them (AlignedConversion::SetMarks).
std::vector<uint64_t> SortedCueFrames(const Metadata& m);
// Moves every cue to its output frame: `in` as SortedCueFrames gave it, `out` the output frame of
// each; one the output did not reach (past its end) goes to `end`, the output's length.
void MoveCues(Metadata* m, const std::vector<uint64_t>& in, const std::vector<uint64_t>& out, uint64_t end);

namespace wavmeta {

// The four-letter LIST INFO identifier of a tag, or null (WAV has none for it).
const char* InfoId(Tag t);
// Takes a LIST chunk body (INFO or adtl) into `m`: INFO's tags, adtl's labels of the cues.
void ParseList(const uint8_t* body, size_t size, Metadata* m);
// Takes a cue chunk body into `m`.
void ParseCue(const uint8_t* body, size_t size, Metadata* m);
// The chunks (with their headers) that hold `m` in a WAV file after its data: LIST INFO, cue and
// LIST adtl; cue positions at most 0xFFFFFFFF (a WAV file's cue field).
std::vector<uint8_t> Chunks(const Metadata& m);

}  // namespace wavmeta
}  // namespace rawconv
