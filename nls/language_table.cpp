/*
 * Splits the table's bytes into lines, decoding escapes on the way, and hands each finished
 * non-empty line to a small state machine. That remembers which output array the open section
 * fills and stores numbered entries there. The arrays belong to the caller and are only borrowed
 * during the call.
 */
#include "nls/language_table.h"

namespace nls {
namespace {

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Whether `text` is "[" + code + "]", letter case ignored.
bool IsHeader(const std::string& text, const char* code) {
  std::string want = "[";
  want += code;
  want += ']';
  if (text.size() != want.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (Upper(text[i]) != Upper(want[i])) return false;
  return true;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

void StoreEntry(const std::string& text, std::vector<std::string>* texts) {
  unsigned long number = 0;
  for (std::size_t i = 0; i < text.size() && IsDigit(text[i]); ++i) {
    number = number * 10 + static_cast<unsigned long>(text[i] - '0');
    // Testing after each digit keeps the number at 99999 or less, so it cannot overflow however
    // long the run of digits.
    if (number > kMaxEntryNumber) return;  // beyond the bound, overflowing or not: ignored
  }
  // The entry "007" has no space, so it sets text 7 to empty.
  const std::size_t space = text.find(' ');
  if (number >= texts->size()) texts->resize(number + 1);
  (*texts)[number] = space == std::string::npos ? std::string() : text.substr(space + 1);
}

class TableReader {
 public:
  TableReader(const char* code, std::vector<std::string>* english, std::vector<std::string>* local)
      : code_(code), english_(english), local_(local) {}

  void Line(const std::string& line) {
    std::string text = line.substr(0, line.find('\0'));
    text.erase(text.find_last_not_of(' ') + 1);  // npos + 1 is 0: all spaces go
    if (section_ && !text.empty() && IsDigit(text[0])) {
      StoreEntry(text, section_);
      return;
    }
    // A line left empty by the trimming, such as a lone NUL, also lands here and closes the
    // section.
    section_ = nullptr;  // ends the section; the line is read again outside it
    if (IsHeader(text, "ENU")) section_ = english_;
    else if (IsHeader(text, code_)) section_ = local_;
  }

 private:
  const char* code_;
  std::vector<std::string>* english_;
  std::vector<std::string>* local_;
  std::vector<std::string>* section_ = nullptr;  // the array of the open section, if any
};

}  // namespace

void ReadLanguageTable(const unsigned char* data, std::size_t size, const char* code,
                       std::vector<std::string>* english, std::vector<std::string>* local) {
  english->clear();
  local->clear();
  if (!data || !code) return;
  TableReader reader(code, english, local);
  std::string line;
  for (std::size_t i = 0; i < size; ++i) {
    const char c = static_cast<char>(data[i]);
    // Only raw bytes split lines, so a decoded \n stays inside its entry; a raw TAB after "12"
    // leaves entry 12 empty and makes the rest a new line.
    if (c == '\r' || c == '\n' || c == '\t') {
      if (!line.empty()) reader.Line(line);
      line.clear();
    } else if (c == '\\' && i + 1 < size && (data[i + 1] == 'n' || data[i + 1] == 'r' || data[i + 1] == 't')) {
      line += data[i + 1] == 'n' ? '\n' : data[i + 1] == 'r' ? '\r' : '\t';
      ++i;
    } else {
      line += c;
    }
  }
}

}  // namespace nls
