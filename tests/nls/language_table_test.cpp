// Reading the language table from bytes, and the language codes of Windows identifiers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nls/language_codes.h"
#include "nls/language_table.h"

namespace {

using namespace std::string_literals;
using Texts = std::vector<std::string>;

// Texts indexed by entry number, from pairs; the rest empty.
Texts At(std::initializer_list<std::pair<unsigned, const char*>> entries) {
  Texts t;
  for (const auto& e : entries) {
    // Grows only when a number lies past the end, so gaps turn into empty strings and index 0
    // exists although it holds no entry: {2, "Cancel"} alone gives three elements, the first two
    // empty.
    if (e.first >= t.size()) t.resize(e.first + 1);
    t[e.first] = e.second;
  }
  return t;
}

// Each row is a whole table in memory, read once for one code. The arrays are compared as complete
// vectors, so a surplus entry or a wrong length fails just as a wrong text does.
TEST(LanguageTable, ReadsSectionsLinesAndEntries) {
  const struct Case {
    const char* what;
    // Rows with a NUL inside need the s suffix on their literal: built from a plain const char*,
    // the string would end at the first NUL and the bytes behind it would never reach the reader.
    std::string bytes;
    const char* code;
    // Indexed by entry number. An empty initializer means an array without elements, not one full
    // of empty texts. An entry that is present but empty looks the same as a gap below a higher
    // number.
    Texts english, local;
  } cases[] = {
      {"stored layout", "[enu]\0\r\n1 OK\0\r\n2 Cancel\0\r\n\n[deu]\0\r\n1 OK\0\r\n2 Abbrechen\0\r\n"s,
       "DEU", At({{1, "OK"}, {2, "Cancel"}}), At({{1, "OK"}, {2, "Abbrechen"}})},
      {"header letter case ignored", "[ENU]\n1 a\n[Deu]\n1 b\n", "DEU", At({{1, "a"}}), At({{1, "b"}})},
      {"lowercase code asked", "[deu]\n1 b\n", "deu", {}, At({{1, "b"}})},
      {"other sections skipped", "x\n1 stray\n[fra]\n1 Annuler\n[deu]\n1 b\n", "DEU", {}, At({{1, "b"}})},
      {"entry without a space is empty", "[deu]\n5\n6 x\n", "DEU", {}, At({{5, ""}, {6, "x"}})},
      {"text after the first space", "[deu]\n7x  y z\n", "DEU", {}, At({{7, " y z"}})},
      {"TAB ends the line; the rest ends the section", "[deu]\n6 Deh\tnen\n7 Linear\n", "DEU", {}, At({{6, "Deh"}})},
      {"CR and LF end lines; empty runs are no lines", "[enu]\r\r1 a\r\n\n\n2 b\r", "ENU", At({{1, "a"}, {2, "b"}}), {}},
      {"escapes inside a line", "[enu]\n1 a\\tb\\nc\\rd\\\\e\\x\n", "ENU", At({{1, "a\tb\nc\rd\\\\e\\x"}}), {}},
      {"text stops at NUL, trailing spaces go", "[enu]\n1 abc\0xyz\n2 def   \n"s, "ENU",
       At({{1, "abc"}, {2, "def"}}), {}},
      {"header with trailing spaces and NUL", "[enu]  \0junk\n1 a\n"s, "ENU", At({{1, "a"}}), {}},
      {"a repeated number replaces", "[enu]\n1 a\n1 b\n", "ENU", At({{1, "b"}}), {}},
      {"a blank line ends the section", "[enu]\n1 a\n   \n2 b\n", "ENU", At({{1, "a"}}), {}},
      {"a header ends the section and opens the next", "[enu]\n1 a\n[deu]\n1 b\n[enu]\n2 c\n", "DEU",
       At({{1, "a"}, {2, "c"}}), At({{1, "b"}})},
      {"a last line without line end is not read", "[enu]\n1 a\n2 b", "ENU", At({{1, "a"}}), {}},
      {"numbers up to the bound", "[enu]\n0009999 top\n", "ENU", At({{9999, "top"}}), {}},
      {"numbers beyond the bound or overflowing are ignored",
       "[enu]\n10000 x\n99999999999999999999999 y\n4294967297 z\n2 ok\n", "ENU", At({{2, "ok"}}), {}},
      {"ENU asked: only the English array", "[enu]\n1 a\n", "ENU", At({{1, "a"}}), {}},
      {"empty table", "", "DEU", {}, {}},
      {"a lone backslash at the end", "[enu]\n1 a\\\n", "ENU", At({{1, "a\\"}}), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The stale element makes a reader that appends, or that leaves an output untouched when it
    // finds nothing, fail even in the rows that expect empty arrays.
    Texts english{"stale"}, local{"stale"};
    nls::ReadLanguageTable(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size(), c.code,
                           &english, &local);
    EXPECT_EQ(english, c.english);
    EXPECT_EQ(local, c.local);
  }
}

// The null pointer comes with a size of 10, so the size alone cannot tell the reader that there is
// nothing to read.
TEST(LanguageTable, NullBytesOrCodeGiveEmptyArrays) {
  Texts english{"x"}, local{"y"};
  nls::ReadLanguageTable(nullptr, 10, "DEU", &english, &local);
  EXPECT_TRUE(english.empty() && local.empty());
  const unsigned char table[] = "[enu]\n1 a\n";
  // The size leaves out the NUL that ends the literal. The table does hold an English entry, so
  // empty results here come from the null code.
  nls::ReadLanguageTable(table, sizeof table - 1, nullptr, &english, &local);
  EXPECT_TRUE(english.empty() && local.empty());
}

// The whole low 16 bits decide, not just the primary language in the low ten: 0x0407 and 0x0007
// give DEU, while 0x0807, which has the same primary language 7, falls back to ENU.
TEST(LanguageCodes, OnlyListedIdentifiersMatch) {
  const struct {
    uint32_t id;
    const char* code;
  } cases[] = {
      {0x0407, "DEU"}, {0x0007, "DEU"}, {0x0807, "ENU"},  {0x0409, "ENU"}, {0x0809, "ENU"},
      {0x0013, "NDL"}, {0x0413, "NLD"}, {0x040A, "ESP"},  {0x0C0A, "ESP"}, {0x080A, "ESL"},
      {0x500A, "ESL"}, {0x540A, "ENU"}, {0x0416, "PTB"},  {0x0816, "PTG"}, {0x0016, "PTG"},
      {0x0804, "CHS"}, {0x0404, "CHT"}, {0x0411, "JPN"},  {0x0412, "KOR"}, {0x041E, "THA"},
      {0x0419, "RUS"}, {0x0422, "UKR"}, {0x041A, "HRV"},  {0x4001, "ARA"}, {0x040D, "HEB"},
      {0x0018, "ROM"}, {0x0024, "SLV"}, {0x041B, "SKY"},  {0x0000, "ENU"}, {0xFFFF, "ENU"},
      {0x00010407, "DEU"},  // only the low 16 bits count
  };
  for (const auto& c : cases) EXPECT_STREQ(nls::LanguageCode(c.id), c.code) << std::hex << c.id;
}

}  // namespace
