/*
 * Keeps the tags and markers of a file and carries them through a conversion. In a WAV file
 * ParseCue and ParseList fill a Metadata from chunk bodies, and Chunks turns one back into bytes.
 * Between the two, SortedCueFrames gives the conversion its positions and MoveCues rewrites the
 * cues from the answer. Labels attach only to cues already present, so a cue chunk has to be
 * parsed before its adtl list. One table links each tag to its printed name and its WAV
 * identifier.
 */
#include "tools/rawconv/metadata.h"

#include <algorithm>
#include <cstring>

#include "tools/rawconv/wav_layout.h"

namespace rawconv {
namespace {

struct TagInfo {
  Tag tag;
  const char* name;
  // Null when WAV has no identifier for the tag; such a tag is skipped on reading and writing.
  const char* infoId;  // LIST INFO
};

constexpr TagInfo kTagInfo[] = {
    {Tag::kTitle, "title", "INAM"},     {Tag::kCopyright, "copyright", "ICOP"},
    {Tag::kSoftware, "software", "ISFT"}, {Tag::kArtist, "artist", "IART"},
    {Tag::kComment, "comment", "ICMT"}, {Tag::kDate, "date", "ICRD"},
    {Tag::kAlbum, "album", "IPRD"},     {Tag::kLicense, "license", nullptr},
    {Tag::kTrackNumber, "track number", "ITRK"}, {Tag::kGenre, "genre", "IGNR"},
};

const TagInfo* Info(Tag t) {
  for (const TagInfo& i : kTagInfo) {
    if (i.tag == t) return &i;
  }
  return nullptr;
}

// A chunk: its identifier, size and body, padded to an even length.
void AppendChunk(std::vector<uint8_t>* out, const char* id, const std::vector<uint8_t>& body) {
  // An offset rather than a pointer, because resize may move the buffer.
  const size_t at = out->size();
  out->resize(at + 8);
  std::memcpy(out->data() + at, id, 4);
  // The size leaves out the padding byte: a 5-byte body is stored as size 5 but takes 8 + 5 + 1 =
  // 14 bytes.
  wav::Put32(out->data() + at + 4, uint32_t(body.size()));
  out->insert(out->end(), body.begin(), body.end());
  if (body.size() & 1) out->push_back(0);
}

// A zero-terminated text's subchunk body.
std::vector<uint8_t> Text(const std::string& s, const uint8_t* prefix = nullptr, size_t prefixBytes = 0) {
  std::vector<uint8_t> body(prefix, prefix + prefixBytes);
  body.insert(body.end(), s.begin(), s.end());
  body.push_back(0);
  return body;
}

// The text of a subchunk body, up to its first zero byte.
std::string TextOf(const uint8_t* p, size_t n) {
  size_t len = 0;
  while (len < n && p[len]) ++len;
  return std::string(reinterpret_cast<const char*>(p), len);
}

}  // namespace

const char* TagName(Tag t) {
  const TagInfo* i = Info(t);
  // The fallback keeps callers that print the name with %s from getting a null pointer.
  return i ? i->name : "tag";
}

const std::string* Metadata::Find(Tag t) const {
  for (const auto& kv : tags) {
    if (kv.first == t) return &kv.second;
  }
  return nullptr;
}

// Replaces in place, removes on an empty value, and otherwise inserts by tag number, which keeps
// the vector free of duplicates and in order. With title (1) and album (7) present, artist (4)
// lands between them.
void Metadata::Set(Tag t, const std::string& value) {
  for (auto it = tags.begin(); it != tags.end(); ++it) {
    if (it->first == t) {
      if (value.empty()) tags.erase(it);
      else it->second = value;
      // Returning here matters: after erase the iterator is no longer valid.
      return;
    }
  }
  if (value.empty()) return;
  auto at = tags.begin();  // kept in kTags order
  while (at != tags.end() && int(at->first) < int(t)) ++at;
  tags.insert(at, {t, value});
}

bool HoldsTag(Container container, Tag t) {
  switch (container) {
    case Container::kWav: return Info(t) && Info(t)->infoId;
    case Container::kAiff:
    case Container::kAifc:
      return t == Tag::kTitle || t == Tag::kCopyright || t == Tag::kSoftware || t == Tag::kArtist ||
             t == Tag::kComment;
    case Container::kWave64: return false;
    case Container::kMp3: return t != Tag::kCopyright && t != Tag::kSoftware && t != Tag::kLicense;
    case Container::kFlac:
    case Container::kCaf:
    case Container::kVorbis:
    case Container::kOpus: return true;
  }
  return false;
}

bool HoldsCues(Container container) { return container == Container::kWav; }

std::string Unheld(Container container, const Metadata& m) {
  std::vector<std::string> names;
  for (const auto& kv : m.tags) {
    if (!HoldsTag(container, kv.first)) names.push_back(TagName(kv.first));
  }
  if (!m.cues.empty() && !HoldsCues(container)) {
    names.push_back(std::to_string(m.cues.size()) + (m.cues.size() == 1 ? " marker" : " markers"));
  }
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) {
    // The first name gets no joiner and the last gets " and ", so two names read "album and
    // genre".
    text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
  }
  return text;
}

// Equal frames are kept, so that the list has one entry for each cue.
std::vector<uint64_t> SortedCueFrames(const Metadata& m) {
  std::vector<uint64_t> frames;
  for (const Cue& c : m.cues) frames.push_back(c.frame);
  std::sort(frames.begin(), frames.end());
  return frames;
}

// Must run once on cues that still hold input frames, as each is looked up in `in`. With in {100,
// 200}, out {50} and end 90, the cue at 100 moves to 50, and the one at 200 has no entry and goes
// to 90. Cues that share a frame find the same first entry.
void MoveCues(Metadata* m, const std::vector<uint64_t>& in, const std::vector<uint64_t>& out, uint64_t end) {
  for (Cue& c : m->cues) {
    const size_t i = size_t(std::lower_bound(in.begin(), in.end(), c.frame) - in.begin());
    c.frame = i < out.size() && out[i] < end ? out[i] : end;
  }
}

namespace wavmeta {

const char* InfoId(Tag t) {
  const TagInfo* i = Info(t);
  return i ? i->infoId : nullptr;
}

void ParseList(const uint8_t* body, size_t size, Metadata* m) {
  if (size < 4) return;
  const bool info = std::memcmp(body, "INFO", 4) == 0, adtl = std::memcmp(body, "adtl", 4) == 0;
  for (size_t p = 4; p + 8 <= size;) {
    const uint8_t* sub = body + p;
    const uint32_t n = wav::Le32(sub + 4);
    // The loop condition keeps the subtraction from wrapping, and comparing this way avoids adding
    // an arbitrary `n` to the position.
    if (n > size - p - 8) break;  // a subchunk past its list: the rest is not to be trusted
    const uint8_t* text = sub + 8;
    if (info) {
      for (const TagInfo& i : kTagInfo) {
        // A repeated identifier overwrites the earlier text, and an empty one removes it.
        if (i.infoId && std::memcmp(sub, i.infoId, 4) == 0) m->Set(i.tag, TextOf(text, n));
      }
    } else if (adtl && std::memcmp(sub, "labl", 4) == 0 && n >= 4) {
      const uint32_t id = wav::Le32(text);
      for (Cue& c : m->cues) {
        if (c.id == id) c.label = TextOf(text + 4, n - 4);
      }
    }
    // Steps over the header, the body and the padding of an odd size: n = 5 advances by 14.
    p += 8 + size_t(n) + (n & 1);
  }
}

void ParseCue(const uint8_t* body, size_t size, Metadata* m) {
  if (size < 4) return;
  const uint32_t count = wav::Le32(body);
  // The stored count is only an upper limit; points must also fit whole. A 52-byte body claiming 5
  // points yields two, since 4 + 2 * 24 = 52.
  for (uint32_t i = 0; i < count && 4 + size_t(i + 1) * 24 <= size; ++i) {
    const uint8_t* point = body + 4 + size_t(i) * 24;
    Cue c;
    c.id = wav::Le32(point);
    c.frame = wav::Le32(point + 20);  // the sample offset in the data chunk
    m->cues.push_back(c);
  }
}

std::vector<uint8_t> Chunks(const Metadata& m) {
  std::vector<uint8_t> out;
  std::vector<uint8_t> info = {'I', 'N', 'F', 'O'};
  for (const auto& kv : m.tags) {
    if (const char* id = InfoId(kv.first)) AppendChunk(&info, id, Text(kv.second));
  }
  // Four bytes are the list type alone, so a list without entries is not written.
  if (info.size() > 4) AppendChunk(&out, "LIST", info);
  if (m.cues.empty()) return out;
  std::vector<uint8_t> cue(4), adtl = {'a', 'd', 't', 'l'};
  wav::Put32(cue.data(), uint32_t(m.cues.size()));
  for (const Cue& c : m.cues) {
    uint8_t point[24] = {};
    // Later positions are held at the field's maximum instead of wrapping round to an early frame.
    const uint32_t frame = c.frame > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(c.frame);
    wav::Put32(point, c.id);
    wav::Put32(point + 4, frame);
    std::memcpy(point + 8, "data", 4);
    wav::Put32(point + 20, frame);
    cue.insert(cue.end(), point, point + 24);
    if (!c.label.empty()) {
      uint8_t id[4];
      wav::Put32(id, c.id);
      AppendChunk(&adtl, "labl", Text(c.label, id, 4));
    }
  }
  // The cue chunk goes before the labels, the order in which ParseCue and ParseList can rebuild
  // them.
  AppendChunk(&out, "cue ", cue);
  if (adtl.size() > 4) AppendChunk(&out, "LIST", adtl);
  return out;
}

}  // namespace wavmeta
}  // namespace rawconv
