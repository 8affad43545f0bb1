// The translator on hand-made tables and on windows: real windows on Windows, the in-memory
// window tree elsewhere; the same expectations on both.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "nls/translator.h"
#include "platform/window.h"

namespace {

using platform::ItemKind;
using platform::ListKind;
using platform::Window;

// English and German, with gaps: entry 3 has no German text, entry 5 an empty one, and "OK",
// "Cancel" and "Stretch" stand under two numbers each.
constexpr char kTable[] =
    "[enu]\n1 Configure Convertor\n2 Quality:\n3 OK\n4 Cancel\n5 Conversion method\n6 Stretch\n"
    "11 Stretch\n14 OK\n15 Cancel\n16 Playback\n17 Other purposes\n20 Linear\n"
    "[deu]\n1 Konverter einstellen\n2 Qualit\xE4t:\n4 Abbrechen\n5\n6\n11 Dehnen\n14 Okay\n"
    "15 Abbruch\n16 Wiedergabe\n17 Anderer Zweck\n21 Only German\n";

// The size leaves out the literal's closing NUL, so the table ends with the line end that its last
// entry needs in order to be read.
CNlsTranslator German() {
  return CNlsTranslator(reinterpret_cast<const unsigned char*>(kTable), sizeof kTable - 1, "DEU");
}

// Starting from "stale" shows whether Translate writes its output in every case, including null
// and empty input.
std::string Translated(const CNlsTranslator& t, const char* text) {
  std::string out = "stale";
  t.Translate(text, &out);
  return out;
}

// The lookup drops each '&', searches the English texts in rising order and takes the German text
// under the same number, moving on when that one is missing or empty. "Cancel" stands under 4 and
// 15; entry 4 already has "Abbrechen", so "Abbruch" is not reached.
TEST(Translate, FindsTheTextByItsEnglishWording) {
  // The two arrays differ in length here: English ends at entry 20 and German at 21, so a number
  // valid in one may lie beyond the other.
  const CNlsTranslator de = German();
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"Configure Convertor", "Konverter einstellen"},
      {"&Cancel", "Abbrechen"},            // the key is the text without its '&'
      {"Can&cel&", "Abbrechen"},
      {"OK", "Okay"},                      // entry 3 has no translation: the next "OK" has
      {"Stretch", "Dehnen"},               // entry 6 has an empty one: the same
      {"Conversion method", "Conversion method"},  // empty, with no later entry: stays English
      {"Linear", "Linear"},                // no German entry 20
      {"cancel", "cancel"},                // letter case counts
      {"Spin1", "Spin1"},
      {"&&Sp&in1", "Spin1"},               // untranslated texts lose their '&' too
      {"", ""},                            // an empty text is never translated ...
      {"&", ""},
      {"Quality:", "Qualit\xE4t:"},        // 8-bit texts pass unconverted
  };
  for (const auto& c : cases) EXPECT_EQ(Translated(de, c.text), c.expected) << c.text;
  // ... although entry 21 has German but no English text.
  EXPECT_EQ(de.LocalTexts().at(21), "Only German");
  // A null text still sets the output, replacing "stale" with an empty string.
  EXPECT_EQ(Translated(de, nullptr), "");
}

TEST(Translate, EnglishUnknownAndEmptyTablesKeepTheTexts) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(kTable);
  // ENU fills no local array by rule, and NDL and FRA have no section in this table. All three end
  // in the same state, in which a text comes back unchanged except for its '&'.
  for (const char* code : {"ENU", "NDL", "FRA"}) {
    const CNlsTranslator t(bytes, sizeof kTable - 1, code);
    EXPECT_TRUE(t.LocalTexts().empty()) << code;
    EXPECT_EQ(Translated(t, "&Cancel"), "Cancel") << code;
    EXPECT_EQ(Translated(t, "Configure Convertor"), "Configure Convertor") << code;
  }
  // The pointer is valid and only the size is 0, so this is an empty table and not a null one.
  const CNlsTranslator empty(bytes, 0, "DEU");
  EXPECT_TRUE(empty.EnglishTexts().empty());
  EXPECT_EQ(Translated(empty, "&OK"), "OK");
  // A resource that the module does not have: untranslated.
  const CNlsTranslator missing(9999, "DEU");
  EXPECT_TRUE(missing.EnglishTexts().empty() && missing.LocalTexts().empty());
  EXPECT_EQ(Translated(missing, "&Cancel"), "Cancel");
}

// A top-level window for a test, destroyed with its children at the end.
class Windows : public ::testing::Test {
 protected:
  // A fatal failure here skips the test body, but TearDown still runs and then passes a null
  // window on.
  void SetUp() override {
    top_ = platform::CreateWindowOf("STATIC", "Configure Convertor", 0, 0, nullptr);
    ASSERT_NE(top_, nullptr) << "windows need a display (the test driver starts one)";
  }
  void TearDown() override { platform::DestroyWindowTree(top_); }
  // A null parent stands for the top-level window. Control identifiers count up from 101, so
  // siblings never share one within a test.
  Window Child(const char* cls, const char* text, uint32_t style = 0, Window parent = nullptr) {
    Window w = platform::CreateWindowOf(cls, text, style, ++ids_, parent ? parent : top_);
    EXPECT_NE(w, nullptr) << cls;
    return w;
  }
  // Fills a box and gives each item a data value of 100 plus its position, which lets a test see
  // whether the data survives translation. The selection comes last, once the positions are final;
  // -1 selects nothing.
  static Window List(Window box, ListKind kind, std::vector<std::string> items, int selected) {
    for (size_t i = 0; i < items.size(); ++i) {
      // The returned position is used rather than i, because a sorted box may insert elsewhere:
      // adding "Playback" and then "Cancel" returns 0 both times.
      const int at = platform::AddListItem(box, kind, items[i]);
      platform::SetListItemData(box, kind, at, 100 + at);
    }
    platform::SelectListItem(box, kind, selected);
    return box;
  }
  // Reads the items in the order the box holds them, which for a sorted box is not the order of
  // insertion.
  static std::vector<std::string> Items(Window box, ListKind kind) {
    std::vector<std::string> items;
    for (int i = 0; i < platform::ListCount(box, kind); ++i) items.push_back(platform::ListItemText(box, kind, i));
    return items;
  }
  Window top_ = nullptr;
  int ids_ = 100;
};

// All controls are built first and a single call on the top-level window translates them, so each
// expectation below also shows that the walk reached that control.
TEST_F(Windows, TranslatesTextsListsTabsHeadersAndChildren) {
  Window cancel = Child("BUTTON", "&Cancel");
  Window spin = Child("STATIC", "Spin1");
  Window edit = Child("EDIT", "OK");
  Window combo = List(Child("COMBOBOX", "", 0x0003 /*CBS_DROPDOWNLIST*/), ListKind::kComboBox,
                      {"Stretch", "Playback", "Other purposes"}, 1);
  // The sort style puts "Cancel" before "Playback" as they are added. The expectation below has
  // that order with both texts still in English, although each has a translation.
  Window sorted = List(Child("LISTBOX", "", platform::kListSortStyle), ListKind::kListBox,
                       {"Playback", "Cancel"}, 0);
  // This box has a window text of its own besides its items, and both are translated.
  Window list = List(Child("LISTBOX", "Stretch"), ListKind::kListBox, {"OK", "Cancel"}, 1);
  Window emptyList = List(Child("LISTBOX", ""), ListKind::kListBox, {}, -1);
  Window tabs = Child("SysTabControl32", "");
  ASSERT_TRUE(platform::AddItem(tabs, ItemKind::kTab, "Playback"));
  ASSERT_TRUE(platform::AddItem(tabs, ItemKind::kTab, "&Other purposes"));
  Window header = Child("SysHeader32", "");
  ASSERT_TRUE(platform::AddItem(header, ItemKind::kHeader, "Quality:"));
  // The German entry 5 is empty, so the group box keeps its English text. Its child must be
  // translated all the same, which shows that the walk goes on below an unchanged window.
  Window group = Child("BUTTON", "Conversion method", 0x0007 /*BS_GROUPBOX*/);
  Window nested = Child("BUTTON", "Stretch", 0, group);

  German().TranslateWindow(top_);

  EXPECT_EQ(platform::WindowText(top_, 999), "Konverter einstellen");
  EXPECT_EQ(platform::WindowText(cancel, 999), "Abbrechen");
  EXPECT_EQ(platform::WindowText(spin, 999), "Spin1");
  EXPECT_EQ(platform::WindowText(edit, 999), "Okay") << "edit fields are translated like any window";
  EXPECT_EQ(Items(combo, ListKind::kComboBox), (std::vector<std::string>{"Dehnen", "Wiedergabe", "Anderer Zweck"}));
  // Windows has no message that changes the text of a list item in place. The item has to be
  // deleted and inserted again, which drops its data and can drop the selection, so both have to
  // be put back.
  EXPECT_EQ(platform::ListSelection(combo, ListKind::kComboBox), 1);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(platform::ListItemData(combo, ListKind::kComboBox, i), 100u + i);
  EXPECT_EQ(Items(sorted, ListKind::kListBox), (std::vector<std::string>{"Cancel", "Playback"})) << "sorted: kept";
  EXPECT_EQ(Items(list, ListKind::kListBox), (std::vector<std::string>{"Okay", "Abbrechen"}));
  EXPECT_EQ(platform::WindowText(list, 999), "Dehnen");
  EXPECT_EQ(platform::ListSelection(list, ListKind::kListBox), 1);
  EXPECT_EQ(platform::ListItemData(list, ListKind::kListBox, 0), 100u);
  EXPECT_EQ(platform::ListSelection(emptyList, ListKind::kListBox), -1);
  std::string text;
  ASSERT_TRUE(platform::ItemText(tabs, ItemKind::kTab, 1, 10000, &text));
  // The tab was added as "&Other purposes"; the '&' is gone from the result, as with window texts.
  EXPECT_EQ(text, "Anderer Zweck");
  ASSERT_TRUE(platform::ItemText(tabs, ItemKind::kTab, 0, 10000, &text));
  EXPECT_EQ(text, "Wiedergabe");
  ASSERT_TRUE(platform::ItemText(header, ItemKind::kHeader, 0, 10000, &text));
  EXPECT_EQ(text, "Qualit\xE4t:");
  EXPECT_EQ(platform::WindowText(group, 999), "Conversion method");
  EXPECT_EQ(platform::WindowText(nested, 999), "Dehnen") << "children of children";
}

// In the sorted box "OK" moves to the front before item 0 is selected, so the selection stands on
// "OK" and must stay there. In the other box the items are replaced, and the missing selection
// must not turn into the first item.
TEST_F(Windows, ASortedComboKeepsItsItemsAndAnUnselectedOneStaysUnselected) {
  Window sorted = List(Child("COMBOBOX", "", 0x0003 | platform::kComboSortStyle), ListKind::kComboBox,
                       {"Stretch", "OK"}, 0);
  Window plain = List(Child("COMBOBOX", "", 0x0003), ListKind::kComboBox, {"Stretch", "OK"}, -1);
  German().TranslateWindow(top_);
  EXPECT_EQ(Items(sorted, ListKind::kComboBox), (std::vector<std::string>{"OK", "Stretch"}));
  EXPECT_EQ(platform::ListSelection(sorted, ListKind::kComboBox), 0);
  EXPECT_EQ(Items(plain, ListKind::kComboBox), (std::vector<std::string>{"Dehnen", "Okay"}));
  EXPECT_EQ(platform::ListSelection(plain, ListKind::kComboBox), -1);
}

// The text has no translation, yet it is still read, looked up and written back. The read takes at
// most 999 bytes, so the remaining 501 of the 1500 are lost from the window.
TEST_F(Windows, ALongTextIsSetBackAsItsFirst999Bytes) {
  const std::string longText(1500, 'x');
  Window w = Child("STATIC", longText.c_str());
  German().TranslateWindow(top_);
  // The limit of 2000 lies above the original length, so the shorter text comes from the
  // translation and not from this read.
  EXPECT_EQ(platform::WindowText(w, 2000), std::string(999, 'x'));
}

// Each number is loaded from the module's string table and the English string is then looked up by
// its wording: 1 gives "Playback", which is English entry 16, whose German text is "Wiedergabe". A
// missing string still adds an item, so the items keep step with the numbers.
TEST_F(Windows, AddStringsAppendsTranslatedStringTableEntries) {
  const CNlsTranslator english(reinterpret_cast<const unsigned char*>(kTable), sizeof kTable - 1, "ENU");
  const struct {
    // Null stands for the German translator, which is created after this array.
    const CNlsTranslator* translator;
    // The 0 is the only end mark, since AddStrings receives a bare pointer without a count. A row
    // without one would be read past its end.
    std::vector<unsigned> ids;
    std::vector<std::string> expected;
  } cases[] = {
      {nullptr, {1, 2, 0}, {"Wiedergabe", "Anderer Zweck"}},
      {&english, {1, 2, 0}, {"Playback", "Other purposes"}},
      {nullptr, {2, 0, 1}, {"Anderer Zweck"}},  // stops at the first 0
      {nullptr, {0, 1}, {}},
      {nullptr, {77, 1, 0}, {"", "Wiedergabe"}},  // an entry the table lacks: empty
  };
  const CNlsTranslator german = German();
  for (const auto& c : cases) {
    // A fresh box for each row, because AddStrings appends to what is there. TearDown destroys
    // them all with the top-level window.
    Window combo = Child("COMBOBOX", "", 0x0003);
    (c.translator ? *c.translator : german).AddStrings(combo, c.ids.data());
    EXPECT_EQ(Items(combo, ListKind::kComboBox), c.expected);
  }
}

// Uses no fixture and so creates no window. The first two calls pass by returning at all; the
// platform functions must answer null with an empty text, a null window or -1.
TEST(NoWindow, NullWindowsAndListsAreIgnored) {
  const CNlsTranslator de = German();
  de.TranslateWindow(nullptr);
  const unsigned ids[] = {1, 0};
  de.AddStrings(nullptr, ids);
  EXPECT_EQ(platform::WindowText(nullptr, 999), "");
  EXPECT_EQ(platform::FirstChild(nullptr), nullptr);
  EXPECT_EQ(platform::AddListItem(nullptr, ListKind::kComboBox, "x"), -1);
  EXPECT_EQ(platform::ListSelection(nullptr, ListKind::kComboBox), -1);
}

}  // namespace
