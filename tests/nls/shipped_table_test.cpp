// The shipped language table (resource "NLSDATA" 3004): 26 sections in order and in the stored
// layout, 17 entries each, every entry decoding cleanly in its section's code page to the text of
// the UTF-8 source, nls/languages.txt.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "nls/translator.h"
#include "platform/codepage.h"
#include "platform/resources.h"

namespace {

// The texts count from 0, so entry n is texts[n - 1]. The translator's arrays are indexed by the
// entry number itself, and the tests below convert between the two.
struct Section {
  std::string code;
  unsigned codePage = 0;
  std::vector<std::string> texts;  // entries 1 to 17, UTF-8
};

// The order matters: the test compares row i with section i of the source. The code pages are
// listed because the headers in the resource carry only the language code.
const struct {
  const char* code;
  unsigned codePage;
} kExpected[] = {{"enu", 1252}, {"cht", 950},  {"csy", 1250}, {"dan", 1252}, {"deu", 1252}, {"ell", 1253},
                 {"esp", 1252}, {"fin", 1252}, {"fra", 1252}, {"hun", 1250}, {"ita", 1252}, {"jpn", 932},
                 {"kor", 949},  {"nld", 1252}, {"nor", 1252}, {"plk", 1250}, {"ptb", 1252}, {"rus", 1251},
                 {"sky", 1250}, {"sve", 1252}, {"tha", 874},  {"trk", 1254}, {"slv", 1250}, {"chs", 936},
                 {"ptg", 1252}, {"esl", 1252}};

// Texts are collected by position under the latest header; lines before the first header are
// dropped. A file that cannot be opened gives an empty vector, which the callers catch by
// asserting 26 sections.
std::vector<Section> ReadSource() {
  std::ifstream in(RAWCONV_LANGUAGES_SOURCE, std::ios::binary);
  std::vector<Section> sections;
  std::string line;
  while (std::getline(in, line)) {
    // Skipping empty lines first also keeps the look at line[0] within the text.
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      // The code is the three characters after the bracket and the number starts at offset 6: a
      // line "[deu] 1252" gives "deu" and 1252. A header shorter than six characters, or one
      // without a number there, throws.
      sections.push_back(Section{line.substr(1, 3), static_cast<unsigned>(std::stoul(line.substr(6))), {}});
    } else if (!sections.empty()) {
      // The entry number is cut off without being checked, so the order of the lines alone decides
      // which entry a text becomes.
      sections.back().texts.push_back(line.substr(line.find(' ') + 1));
    }
  }
  return sections;
}

// A fatal assertion needs a function returning void, so a failed lookup is only recorded here and
// the caller goes on with the object as it is.
platform::ResourceBytes Table() {
  platform::ResourceBytes table;
  EXPECT_TRUE(platform::FindModuleResource("NLSDATA", 3004, &table));
  return table;
}

TEST(ShippedTable, SourceHoldsTheSectionsInOrderWithTheirCodePages) {
  const std::vector<Section> source = ReadSource();
  // Has to stop the test on a mismatch, because the loop uses the same index for kExpected, which
  // has 26 rows.
  ASSERT_EQ(source.size(), 26u) << RAWCONV_LANGUAGES_SOURCE;
  for (size_t i = 0; i < source.size(); ++i) {
    EXPECT_EQ(source[i].code, kExpected[i].code);
    EXPECT_EQ(source[i].codePage, kExpected[i].codePage) << source[i].code;
    EXPECT_EQ(source[i].texts.size(), 17u) << source[i].code;
  }
  // Section 4 is "deu". It and the English section are spelled out in full, so a change to either
  // in the source file has to be repeated here.
  EXPECT_EQ(source[4].texts,
            (std::vector<std::string>{"Konverter einstellen", "Qualität:", "OK", "Abbrechen", "Umwandlungsmethode",
                                      "Dehnen", "Linear", "Sinc", "Popup1", "Umwandlungsmethode", "Dehnen", "Linear",
                                      "Sinc", "OK", "Abbrechen", "Wiedergabe", "Anderer Zweck"}));
  EXPECT_EQ(source[0].texts,
            (std::vector<std::string>{"Configure Convertor", "Quality:", "OK", "Cancel", "Conversion method",
                                      "Stretch", "Linear", "Sinc", "Popup1", "Conversion Method", "Stretch",
                                      "Linear", "Sinc", "OK", "Cancel", "Playback", "Other purposes"}));
}

// Walks the resource byte by byte: "[code]" NUL CR LF, then "n text" NUL CR LF for n = 1..17,
// with one LF between sections and nothing after the last.
TEST(ShippedTable, ResourceHasTheStoredLayoutAndDecodesToTheSource) {
  const std::vector<Section> source = ReadSource();
  ASSERT_EQ(source.size(), 26u);
  const platform::ResourceBytes table = Table();
  // Built with an explicit length, since the resource has a NUL after each line's text.
  const std::string bytes(reinterpret_cast<const char*>(table.data), table.size);
  size_t at = 0;
  // Takes the text up to the next NUL CR LF and moves past those three bytes: with "[enu]" at
  // offset 0 the end is found at 5 and the next line starts at 8. Without a further line end it
  // returns false and leaves the position alone.
  auto line = [&](std::string* text) {
    const size_t end = bytes.find(std::string("\0\r\n", 3), at);
    if (end == std::string::npos) return false;
    *text = bytes.substr(at, end - at);
    at = end + 3;
    return true;
  };
  for (size_t s = 0; s < source.size(); ++s) {
    SCOPED_TRACE(source[s].code);
    // The single LF stands before the second and later sections only. The length check comes first
    // so that the byte can be read.
    if (s > 0) {
      ASSERT_LT(at, bytes.size());
      ASSERT_EQ(bytes[at], '\n');
      ++at;
    }
    std::string text;
    ASSERT_TRUE(line(&text));
    EXPECT_EQ(text, "[" + source[s].code + "]");
    for (unsigned n = 1; n <= 17; ++n) {
      ASSERT_TRUE(line(&text)) << n;
      // The space belongs to the prefix, so that entry 1 cannot be satisfied by a line starting
      // with "10".
      const std::string prefix = std::to_string(n) + " ";
      ASSERT_EQ(text.compare(0, prefix.size(), prefix), 0) << text;
      std::string decoded;
      ASSERT_TRUE(platform::DecodeCodePage(source[s].codePage, text.substr(prefix.size()), &decoded)) << n;
      EXPECT_EQ(decoded, source[s].texts[n - 1]) << n;
      // These are the bytes that the table reader treats specially, so a text holding one would be
      // cut or changed. The raw bytes are searched, not the decoded text: in code pages such as
      // 932, 936 and 950 the second byte of a character can equal a backslash.
      EXPECT_EQ(text.find_first_of(std::string("\t\r\n\\\0", 5)), std::string::npos) << n;
    }
  }
  EXPECT_EQ(at, bytes.size()) << "nothing after the last section";
}

// Every section through the translator: 17 entries read, each the decoded source text.
TEST(ShippedTable, EveryLanguageTranslatesTheDialogTexts) {
  const std::vector<Section> source = ReadSource();
  ASSERT_EQ(source.size(), 26u);
  for (const Section& section : source) {
    SCOPED_TRACE(section.code);
    const CNlsTranslator t(3004, section.code.c_str());
    // 17 entries plus the unused index 0.
    ASSERT_EQ(t.EnglishTexts().size(), 18u);
    // When English itself is asked for, only the English array is filled, so there is nothing to
    // decode.
    if (section.code == "enu") {
      EXPECT_TRUE(t.LocalTexts().empty());
      continue;
    }
    ASSERT_EQ(t.LocalTexts().size(), 18u);
    for (unsigned n = 1; n <= 17; ++n) {
      std::string decoded;
      // The translator keeps the bytes in the section's code page; decoding is left to whoever
      // needs UTF-8.
      ASSERT_TRUE(platform::DecodeCodePage(section.codePage, t.LocalTexts()[n], &decoded));
      EXPECT_EQ(decoded, section.texts[n - 1]) << n;
    }
    std::string caption;
    t.Translate("Configure Convertor", &caption);
    EXPECT_EQ(caption, t.LocalTexts()[1]);
  }
}

// Covers the path from identifier to code to section. 0x0013 gives NDL, but the table's Dutch
// section is "nld", so the local array stays empty and the English wording comes back.
TEST(ShippedTable, LanguageIdentifiersChooseTheSection) {
  const struct {
    uint32_t id;
    const char* caption;
    const char* cancel;
  } cases[] = {
      {0x0407, "Konverter einstellen", "Abbrechen"},
      {0x0807, "Configure Convertor", "Cancel"},  // not listed: English
      {0x0409, "Configure Convertor", "Cancel"},
      {0x0013, "Configure Convertor", "Cancel"},  // NDL: no section
      {0x040C, "Configurer le convertisseur", "Annuler"},
  };
  for (const auto& c : cases) {
    // Create hands over a raw pointer that the caller owns.
    std::unique_ptr<CNlsTranslator> t(CNlsTranslator::Create(c.id, 3004));
    ASSERT_NE(t, nullptr);
    std::string text;
    t->Translate("Configure Convertor", &text);
    EXPECT_EQ(text, c.caption) << std::hex << c.id;
    t->Translate("&Cancel", &text);
    EXPECT_EQ(text, c.cancel) << std::hex << c.id;
  }
  std::unique_ptr<CNlsTranslator> de(CNlsTranslator::Create(0x0407, 3004));
  EXPECT_EQ(de->LanguageCode(), "DEU");
  const std::pair<const char*, const char*> methods[] = {{"Stretch", "Dehnen"}, {"Linear", "Linear"}, {"Sinc", "Sinc"}};
  for (const auto& m : methods) {
    std::string text;
    de->Translate(m.first, &text);
    EXPECT_EQ(text, m.second);
  }
}

// Strings 1 and 2 must match the English entries 16 and 17 letter for letter, because a
// translation is found by its wording and not by the string's number.
TEST(ShippedTable, StringTableHoldsThePurposes) {
  std::string text;
  ASSERT_TRUE(platform::LoadModuleString(1, &text));
  EXPECT_EQ(text, "Playback");
  ASSERT_TRUE(platform::LoadModuleString(2, &text));
  EXPECT_EQ(text, "Other purposes");
  EXPECT_FALSE(platform::LoadModuleString(3, &text));
  platform::ResourceBytes none;
  EXPECT_FALSE(platform::FindModuleResource("NLSDATA", 3005, &none));
  EXPECT_FALSE(platform::FindModuleResource(nullptr, 3004, &none));
  EXPECT_TRUE(platform::FindModuleResource("nlsdata", 3004, &none)) << "type names ignore letter case";
}

}  // namespace
