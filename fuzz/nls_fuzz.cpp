// The language table reader on any bytes: the first byte gives the length of the language code
// (0 to 4 bytes, up to a NUL), the rest is the table. The reader stays within the table's bytes,
// empties both arrays first and keeps entry numbers within their bound; every entry ends at its
// line's first NUL and loses its trailing spaces. The arrays, written back as a table of their
// own, read back the same.
#include <string>
#include <vector>

#include "fuzz/bytes.h"
#include "nls/language_table.h"

namespace {

using Texts = std::vector<std::string>;

bool SameCode(const std::string& a, const char* b) {
  const std::string bb = b;
  if (a.size() != bb.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const char x = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 32) : a[i];
    const char y = bb[i] >= 'a' && bb[i] <= 'z' ? static_cast<char>(bb[i] - 32) : bb[i];
    if (x != y) return false;
  }
  return true;
}

// A line's text in the table's escapes: line ends and tabs as \n, \r, \t; everything else as it is.
std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '\n' ? "\\n" : c == '\r' ? "\\r" : c == '\t' ? "\\t" : std::string(1, c);
  return out;
}

// Whether a backslash stands before n, r or t: the escapes leave no way to write that text.
bool Unwritable(const std::string& text) {
  for (size_t i = 0; i + 1 < text.size(); ++i)
    if (text[i] == '\\' && (text[i + 1] == 'n' || text[i + 1] == 'r' || text[i + 1] == 't')) return true;
  return false;
}

void Section(std::string* out, const std::string& code, const Texts& texts) {
  *out += "\r\n[" + Escaped(code) + "]\r\n";
  for (size_t n = 0; n < texts.size(); ++n)
    if (!texts[n].empty() || n + 1 == texts.size()) *out += std::to_string(n) + " " + Escaped(texts[n]) + "\n";
}

void CheckTexts(const Texts& texts) {
  FUZZ_CHECK(texts.size() <= nls::kMaxEntryNumber + 1);
  for (const std::string& t : texts) {
    FUZZ_CHECK(t.find('\0') == std::string::npos);
    FUZZ_CHECK(t.empty() || t.back() != ' ');
    FUZZ_CHECK(!Unwritable(t));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Bytes in(data, size);
  size_t codeBytes = 0;
  const uint8_t* codeAt = in.Take(in.U8() % 5, &codeBytes);
  const std::string code(reinterpret_cast<const char*>(codeAt), codeBytes);
  const char* const codeText = code.c_str();  // up to its first NUL
  size_t tableBytes = 0;
  // The table alone in a block of its own size, so that a read past its end is caught.
  const uint8_t* tableAt = in.Take(in.left(), &tableBytes);
  const std::vector<uint8_t> table(tableAt, tableAt + tableBytes);

  // Left from before: a NUL, which no entry the reader yields can hold.
  const std::string stale(1, '\0');
  Texts english = {stale, stale}, local = {stale};
  nls::ReadLanguageTable(table.empty() ? nullptr : table.data(), table.size(), codeText, &english, &local);
  if (table.empty()) {
    FUZZ_CHECK(english.empty() && local.empty());
    return 0;
  }
  CheckTexts(english);
  CheckTexts(local);
  if (SameCode(codeText, "ENU")) FUZZ_CHECK(local.empty());

  // Headers are compared whole, so a code that would not survive as one line is not written.
  const std::string written = codeText;
  if (Unwritable(written)) return 0;
  std::string back;
  Section(&back, "ENU", english);
  if (!SameCode(written, "ENU")) Section(&back, written, local);
  Texts english2, local2;
  nls::ReadLanguageTable(reinterpret_cast<const unsigned char*>(back.data()), back.size(), codeText, &english2,
                         &local2);
  FUZZ_CHECK(english2 == english);
  FUZZ_CHECK(local2 == local);
  return 0;
}
