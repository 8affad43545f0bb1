// Reading the language table: 8-bit text of sections "[code]" holding numbered entries.
//
// A line is a run of bytes between line ends (CR, LF or TAB); an empty run is no line. A line's
// text stops at its first NUL, less trailing spaces. Inside a line, \n, \r and \t stand for LF,
// CR and TAB; a backslash before any other byte stands for itself. A header "[xxx]" (letter case
// ignored) opens a section; inside one, a line starting with a digit is an entry ("number text",
// the text after the first space, empty without one) and any other line ends the section and is
// read again outside it. A line still open when the bytes end is not read.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace nls {

// Entry numbers above this bound, or whose digits overflow, are ignored; the table uses 1 to 17.
constexpr unsigned kMaxEntryNumber = 9999;

// Fills `english` from the section ENU and `local` from the section `code`, indexed by entry
// number (a later entry of the same number replaces an earlier one; numbers the table does not
// fill hold empty strings). Both arrays are emptied first. Because ENU is tested first, `local`
// stays empty when `code` is ENU. Takes any bytes.
void ReadLanguageTable(const unsigned char* data, std::size_t size, const char* code,
                       std::vector<std::string>* english, std::vector<std::string>* local);

}  // namespace nls
