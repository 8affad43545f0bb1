// Reads an extended dialog template (DLGTEMPLATEEX) from this module's resources. Layout: the
// header (version 1, signature 0xFFFF, help id, extended style, style, item count, x, y, cx, cy),
// menu, class and caption as "name or ordinal", then with DS_SETFONT the point size, weight,
// italic, character set and face; each item starts on a 4-byte boundary: help id, extended style,
// style, x, y, cx, cy, a 32-bit id, class and text as "name or ordinal", and the size of its
// creation data followed by that data. Names are UTF-16, ended by 0; an ordinal is 0xFFFF and a
// number.
#include <windows.h>

#include <cstring>

#include "platform/dialog_template.h"
#include "platform/win32/module.h"

namespace platform {
namespace {

class Reader {
 public:
  Reader(const unsigned char* data, std::size_t size) : p_(data), start_(data), end_(data + size) {}
  bool ok() const { return ok_; }

  uint32_t Take(std::size_t bytes) {
    uint32_t v = 0;
    if (static_cast<std::size_t>(end_ - p_) < bytes) {
      ok_ = false;
      return 0;
    }
    std::memcpy(&v, p_, bytes);  // little-endian, as the template is
    p_ += bytes;
    return v;
  }
  void Align4() {
    while ((p_ - start_) % 4 && p_ < end_) ++p_;
  }
  // A "name or ordinal": the name in ASCII (the template's names are), or the ordinal's number.
  std::string NameOrOrdinal(uint32_t* ordinal) {
    *ordinal = 0;
    const uint32_t first = Take(2);
    if (first == 0xFFFF) {
      *ordinal = Take(2);
      return std::string();
    }
    std::string name;
    for (uint32_t c = first; ok_ && c != 0; c = Take(2)) name += c < 0x80 ? static_cast<char>(c) : '?';
    return name;
  }
  void Skip(std::size_t bytes) {
    if (static_cast<std::size_t>(end_ - p_) < bytes) ok_ = false;
    else p_ += bytes;
  }

 private:
  const unsigned char* p_;
  const unsigned char* start_;
  const unsigned char* end_;
  bool ok_ = true;
};

const char* PredefinedClass(uint32_t ordinal) {
  switch (ordinal) {
    case 0x80: return "BUTTON";
    case 0x81: return "EDIT";
    case 0x82: return "STATIC";
    case 0x83: return "LISTBOX";
    case 0x84: return "SCROLLBAR";
    case 0x85: return "COMBOBOX";
    default: return "";
  }
}

}  // namespace

bool ReadDialogTemplate(unsigned id, DialogTemplate* out) {
  if (!out) return false;
  const HMODULE module = ThisModule();
  HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(5) /*RT_DIALOG*/);
  HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
  const auto* data = loaded ? static_cast<const unsigned char*>(LockResource(loaded)) : nullptr;
  if (!data) return false;
  Reader r(data, SizeofResource(module, found));
  if (r.Take(2) != 1 || r.Take(2) != 0xFFFF) return false;  // not an extended template
  DialogTemplate t;
  r.Take(4);  // help id
  r.Take(4);  // extended style
  t.style = r.Take(4);
  const uint32_t count = r.Take(2);
  r.Take(2);
  r.Take(2);
  t.cx = static_cast<int16_t>(r.Take(2));
  t.cy = static_cast<int16_t>(r.Take(2));
  uint32_t ordinal;
  r.NameOrOrdinal(&ordinal);  // menu
  r.NameOrOrdinal(&ordinal);  // window class
  t.caption = r.NameOrOrdinal(&ordinal);
  if (t.style & DS_SETFONT) {
    t.fontPoints = static_cast<int>(r.Take(2));
    r.Take(2);  // weight
    r.Take(1);  // italic
    r.Take(1);  // character set
    t.fontName = r.NameOrOrdinal(&ordinal);
  }
  for (uint32_t i = 0; i < count && r.ok(); ++i) {
    r.Align4();
    TemplateControl c;
    r.Take(4);  // help id
    r.Take(4);  // extended style
    c.style = r.Take(4);
    c.x = static_cast<int16_t>(r.Take(2));
    c.y = static_cast<int16_t>(r.Take(2));
    c.cx = static_cast<int16_t>(r.Take(2));
    c.cy = static_cast<int16_t>(r.Take(2));
    c.id = static_cast<int32_t>(r.Take(4));
    c.className = r.NameOrOrdinal(&ordinal);
    if (ordinal) c.className = PredefinedClass(ordinal);
    c.text = r.NameOrOrdinal(&ordinal);
    r.Skip(r.Take(2));  // creation data
    t.controls.push_back(c);
  }
  if (!r.ok()) return false;
  *out = t;
  return true;
}

}  // namespace platform
