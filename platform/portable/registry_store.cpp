/*
 * Converts between the registry's text form and an in-memory list of keys, and answers lookups and
 * edits on that list. Parsing walks the text line by line with a small cursor and rejects the
 * whole text at the first line it can't accept; formatting writes the same grammar back. Keys are
 * held flat, each with its full path, so a parent may exist only because a key below it is listed.
 * Names keep their spelling but compare without regard to ASCII case, both in lookups and in the
 * parser's duplicate checks.
 */
#include "platform/portable/registry_store.h"

#include <cstring>
#include <unordered_set>

namespace platform {
namespace {

constexpr char kHeader[] = "rawconv-registry 1";
constexpr char kHex[] = "0123456789ABCDEF";

// Folds ASCII letters only, whatever the locale; bytes above 0x7F must match exactly.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Both paths must hold at least `count` names; callers compare sizes first.
bool SamePath(const std::vector<std::string>& a, const std::vector<std::string>& b,
              std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    if (!SameRegistryName(a[i], b[i])) return false;
  return true;
}

// `inner` is `outer` or lies below it.
bool WithinPath(const std::vector<std::string>& inner, const std::vector<std::string>& outer) {
  return inner.size() >= outer.size() && SamePath(inner, outer, outer.size());
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Control bytes, non-ASCII bytes, quotes and percent signs become % and two hex digits, so a name
// can neither end its line nor its quotes early: a line feed is written as %0A. Backslashes stay
// as they are.
void AppendQuoted(std::string* out, const std::string& name) {
  *out += '"';
  for (char c : name) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b > 0x7E || c == '"' || c == '%') {
      *out += '%';
      *out += kHex[b >> 4];
      *out += kHex[b & 15];
    } else {
      *out += c;
    }
  }
  *out += '"';
}

// A cursor over one line.
struct Line {
  const char* p;
  const char* end;

  // Moves the cursor only on a match, so the parser can try one keyword after another at the same
  // place.
  bool Take(const char* word) {
    const std::size_t n = std::strlen(word);
    if (static_cast<std::size_t>(end - p) < n || std::memcmp(p, word, n) != 0) return false;
    p += n;
    return true;
  }
  bool Quoted(std::string* name) {
    if (!Take("\"")) return false;
    name->clear();
    while (p < end && *p != '"') {
      if (*p == '%') {
        // An escape needs the percent sign and two digits within this line.
        if (end - p < 3) return false;
        const int hi = HexDigit(p[1]), lo = HexDigit(p[2]);
        if (hi < 0 || lo < 0) return false;
        *name += static_cast<char>(hi * 16 + lo);
        p += 3;
      } else {
        *name += *p++;
      }
    }
    return Take("\"");
  }
  bool Number(uint32_t* value) {
    uint64_t n = 0;
    // Stopping at ten digits keeps the sum far below the 64-bit limit. 4294967295 passes,
    // 4294967296 fails the range check, and an eleventh digit fails even after leading zeros.
    const char* start = p;
    while (p < end && *p >= '0' && *p <= '9' && p - start < 10) n = n * 10 + static_cast<uint64_t>(*p++ - '0');
    if (p == start || n > 0xFFFFFFFFu || (p < end && *p >= '0' && *p <= '9')) return false;
    *value = static_cast<uint32_t>(n);
    return true;
  }
  bool Data(std::string* data) {
    data->clear();
    // A lone dash stands for empty data; a field with nothing in it is an error.
    if (Take("-")) return true;
    if (p == end) return false;
    while (p < end) {
      if (end - p < 2) return false;
      const int hi = HexDigit(p[0]), lo = HexDigit(p[1]);
      if (hi < 0 || lo < 0) return false;
      *data += static_cast<char>(hi * 16 + lo);
      p += 2;
    }
    return true;
  }
};

// A name, or a path's names joined by backslashes (which no name holds), in lower case: equal for
// exactly the names that SameRegistryName takes as equal.
std::string Folded(const std::string& name) {
  std::string folded = name;
  for (char& c : folded) c = Lower(c);
  return folded;
}

std::string FoldedPath(const std::vector<std::string>& names) {
  std::string path;
  for (const std::string& name : names) path += (path.empty() ? "" : "\\") + Folded(name);
  return path;
}

}  // namespace

bool SameRegistryName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

std::vector<std::string> SplitRegistryPath(const char* path) {
  std::vector<std::string> names;
  std::string name;
  for (const char* c = path; *c; ++c) {
    if (*c != '\\') {
      name += *c;
    } else if (!name.empty()) {
      names.push_back(name);
      name.clear();
    }
  }
  if (!name.empty()) names.push_back(name);
  return names;
}

// Finds listed keys only: null for a parent that is merely implied by a key below it, where Exists
// says true. The pointer goes into `keys`, so adding or removing keys can invalidate it.
const RegistryImageKey* RegistryImage::Find(const std::vector<std::string>& path) const {
  for (const RegistryImageKey& key : keys)
    if (key.path.size() == path.size() && SamePath(key.path, path, path.size())) return &key;
  return nullptr;
}

RegistryImageKey* RegistryImage::Find(const std::vector<std::string>& path) {
  return const_cast<RegistryImageKey*>(static_cast<const RegistryImage*>(this)->Find(path));
}

bool RegistryImage::Exists(const std::vector<std::string>& path) const {
  if (path.empty()) return true;  // the root
  for (const RegistryImageKey& key : keys)
    if (WithinPath(key.path, path)) return true;
  return false;
}

// Parents are not added, since Exists infers them. The reference holds only until `keys` next
// changes.
RegistryImageKey& RegistryImage::Add(const std::vector<std::string>& path) {
  if (RegistryImageKey* key = Find(path)) return *key;
  keys.push_back(RegistryImageKey{path, {}});
  return keys.back();
}

void RegistryImage::RemoveTree(const std::vector<std::string>& path) {
  std::vector<RegistryImageKey> kept;
  for (RegistryImageKey& key : keys)
    if (!WithinPath(key.path, path)) kept.push_back(std::move(key));
  keys = std::move(kept);
}

// On failure the image may hold the keys read so far, so callers must not use it then.
bool ParseRegistryText(const char* text, std::size_t size, RegistryImage* image) {
  image->keys.clear();
  const char* p = text;
  const char* end = text + size;
  bool first = true;
  RegistryImageKey* current = nullptr;
  // The keys met so far, and the values of the current key, by their folded names: each line is
  // checked against them at once, so the whole text is read in linear time.
  std::unordered_set<std::string> keysMet, valuesMet;
  while (p < end) {
    const char* lineEnd = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    if (!lineEnd) return false;  // every line ends in LF: a file cut short is not a store
    Line line{p, lineEnd};
    p = lineEnd + 1;
    if (first) {
      if (!line.Take(kHeader) || line.p != line.end) return false;
      first = false;
      continue;
    }
    if (line.p == line.end || *line.p == '#') continue;
    if (line.Take("key ")) {
      std::string path;
      if (!line.Quoted(&path) || line.p != line.end) return false;
      std::vector<std::string> names = SplitRegistryPath(path.c_str());
      // The split stops at a NUL, so a path with an escaped %00 would be silently shortened; it is
      // refused instead.
      if (names.empty() || path.find('\0') != std::string::npos) return false;
      if (!keysMet.insert(FoldedPath(names)).second) return false;  // listed twice
      image->keys.push_back(RegistryImageKey{std::move(names), {}});
      // Taken anew after each push_back, which may have moved the earlier keys.
      current = &image->keys.back();
      valuesMet.clear();
    } else if (line.Take("value ")) {
      RegistryValue value;
      if (!current || !line.Quoted(&value.name) || !line.Take(" ") || !line.Number(&value.type) ||
          !line.Take(" ") || !line.Data(&value.data) || line.p != line.end)
        return false;
      if (!valuesMet.insert(Folded(value.name)).second) return false;  // twice in its key
      current->values.push_back(std::move(value));
    } else {
      return false;
    }
  }
  // Text without a header, such as an empty file, fails; a header alone is a valid store with no
  // keys.
  return !first;
}

// A value Gain of type 4 with bytes 01 00 becomes: value "Gain" 4 0100. Comment lines are not in
// the image, so they don't come back.
std::string FormatRegistryText(const RegistryImage& image) {
  std::string out = kHeader;
  out += '\n';
  for (const RegistryImageKey& key : image.keys) {
    std::string path;
    for (const std::string& name : key.path) path += (path.empty() ? "" : "\\") + name;
    out += "key ";
    AppendQuoted(&out, path);
    out += '\n';
    for (const RegistryValue& value : key.values) {
      out += "value ";
      AppendQuoted(&out, value.name);
      out += ' ' + std::to_string(value.type) + ' ';
      if (value.data.empty()) out += '-';
      for (char c : value.data) {
        out += kHex[static_cast<unsigned char>(c) >> 4];
        out += kHex[static_cast<unsigned char>(c) & 15];
      }
      out += '\n';
    }
  }
  return out;
}

}  // namespace platform
