// The configuration dialog as its user meets it: on Windows the real dialog, opened through the
// plug-in's Configure slot; elsewhere the same dialog logic over the in-memory window tree.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "platform/dialog_template.h"
#include "settings/settings.h"
#include "tests/support/settings_values.h"
#include "tests/support/test_host_context.h"
#include "tests/ui/dialog_driver.h"
#include "ui/dialog_framework.h"
#include "ui/resource_ids.h"

namespace {

using settings::Method_Play;
using settings::SincQuality_Play;
using Strings = std::vector<std::string>;

constexpr int kOk = 1, kCancel = 2;
constexpr int kStretch = ui::kMethodStretch, kLinear = ui::kMethodLinear, kSinc = ui::kMethodSinc;
constexpr int kQuality = ui::kQualityField;
const char kRangeMessage[] = "Invalid quality range, 1-100 is allowed.";

// The settings are globals shared by the whole process, so the fixture sets them before and after
// each test. SetSettings and SettingsValues use one order: method and quality for other purposes,
// then method and quality for playback. The methods count 0 stretch, 1 linear, 2 sinc, so {2, 50,
// 1, 60} is sinc at 50 for other purposes and linear with 60 for playback.
class ConfigDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    SetSettings(2, 50, 2, 50);
    host_.language = TestHostContext::Answer::kRefuse;  // untranslated unless a test says so
  }
  // Runs after the test body has ended and its DialogDriver is gone, so a dialog left open has
  // been cancelled by then, and a reference still counted here is one that nobody released.
  void TearDown() override {
    EXPECT_EQ(host_.Outstanding(), 0) << "IHostLanguage must be released";
    SetSettings(2, 50, 2, 50);
  }
  // Which method buttons are checked: "S", "L", "N" (sinc) or "-".
  static std::string CheckedMethod(DialogDriver& d) {
    std::string checked;
    // The letters are added up rather than the first one returned, so two buttons checked at once
    // read as "SL" and fail the comparison.
    for (int id : {kStretch, kLinear, kSinc})
      if (d.Checked(id)) checked += id == kStretch ? "S" : id == kLinear ? "L" : "N";
    return checked.empty() ? "-" : checked;
  }
  TestHostContext host_;
};

TEST_F(ConfigDialog, OpensOnPlaybackWithTheStoredPair) {
  DialogDriver d;
  d.Open(&host_);
  ASSERT_TRUE(d.IsOpen());
  EXPECT_EQ(d.Caption(), "Configure Convertor");
  EXPECT_EQ(d.Items(ui::kPurposeList), (Strings{"Playback", "Other purposes"}));
  EXPECT_EQ(d.Selection(ui::kPurposeList), 0);
  EXPECT_EQ(CheckedMethod(d), "N");
  EXPECT_EQ(d.Text(kQuality), "50");
  EXPECT_TRUE(d.Enabled(kQuality));
  int lower = 0, upper = 0;
  d.SpinRange(&lower, &upper);
  EXPECT_EQ(lower, 1);
  EXPECT_EQ(upper, 100);
  EXPECT_EQ(d.Text(kStretch), "Stretch");
  EXPECT_EQ(d.Text(ui::kQualitySpin), "Spin1");
  d.Click(kCancel);
  EXPECT_FALSE(d.IsOpen());
  EXPECT_FALSE(d.Result());
  EXPECT_EQ(SettingsValues(), (std::vector<int32_t>{2, 50, 2, 50}));
}

TEST_F(ConfigDialog, OnlySincEnablesTheQualityField) {
  // The two pairs differ here, so "S" and "9" can only come from the playback pair, the one shown
  // on opening.
  SetSettings(2, 50, 0, 9);
  DialogDriver d;
  d.Open(&host_);
  EXPECT_EQ(CheckedMethod(d), "S");
  EXPECT_EQ(d.Text(kQuality), "9");
  EXPECT_FALSE(d.Enabled(kQuality));
  d.Click(kSinc);
  EXPECT_EQ(CheckedMethod(d), "N");
  EXPECT_TRUE(d.Enabled(kQuality));
  d.Click(kLinear);
  EXPECT_FALSE(d.Enabled(kQuality));
  EXPECT_TRUE(d.Enabled(ui::kQualitySpin)) << "only the field changes";
}

TEST_F(ConfigDialog, OkRefusesAQualityOutsideTheRangeForSincOnly) {
  DialogDriver d;
  d.Open(&host_);
  // One dialog serves all three rounds: a refusal leaves it open, and typing replaces the text
  // refused before. The field is therefore left at -5 when the loop ends.
  for (const char* bad : {"0", "101", "-5"}) {
    d.Type(kQuality, bad);
    d.Click(kOk);
    EXPECT_EQ(d.TakeMessages(), Strings{kRangeMessage}) << bad;
    EXPECT_TRUE(d.IsOpen());
    EXPECT_EQ(SettingsValues(), (std::vector<int32_t>{2, 50, 2, 50})) << "nothing stored";
  }
  d.Click(kLinear);  // any whole number goes with another method
  d.Click(kOk);
  EXPECT_TRUE(d.TakeMessages().empty());
  EXPECT_FALSE(d.IsOpen());
  EXPECT_TRUE(d.Result());
  // Linear is 1 and takes the -5 left by the loop without a range check; the pair for other
  // purposes was never shown and keeps 2 and 50.
  EXPECT_EQ(SettingsValues(), (std::vector<int32_t>{2, 50, 1, -5}));
}

TEST_F(ConfigDialog, OkTakesTheBoundsOfTheRange) {
  for (const char* quality : {"1", "100"}) {
    // OK ends a dialog for good, so each bound needs a new driver; the second round opens on the 1
    // that the first one stored.
    DialogDriver d;
    d.Open(&host_);
    d.Type(kQuality, quality);
    d.Click(kOk);
    EXPECT_TRUE(d.Result()) << quality;
    EXPECT_EQ(SincQuality_Play, std::stoi(quality));
  }
}

TEST_F(ConfigDialog, ChangingThePurposeStoresThePairShownAndShowsTheOther) {
  SetSettings(0, 77, 2, 50);
  DialogDriver d;
  d.Open(&host_);
  d.Click(kLinear);
  d.Type(kQuality, "60");  // typed, not yet read: still stored with the pair
  // Leaving Playback writes linear and 60 to the last two values, then loads 0 and 77 into the
  // buttons and the field.
  d.ChoosePurpose(1);
  EXPECT_EQ(SettingsValues(), (std::vector<int32_t>{0, 77, 1, 60}));
  EXPECT_EQ(CheckedMethod(d), "S");
  EXPECT_EQ(d.Text(kQuality), "77");
  EXPECT_FALSE(d.Enabled(kQuality));
  d.Click(kSinc);
  // Going back stores sinc over the 0 of other purposes, with its 77 unchanged, and brings up the
  // 1 and 60 stored a moment ago.
  d.ChoosePurpose(0);
  EXPECT_EQ(SettingsValues(), (std::vector<int32_t>{2, 77, 1, 60}));
  EXPECT_EQ(CheckedMethod(d), "L");
  EXPECT_EQ(d.Text(kQuality), "60");
  // Cancel undoes nothing that a change of purpose stored.
  d.Click(kCancel);
  EXPECT_FALSE(d.Result());
  EXPECT_EQ(SettingsValues(), (std::vector<int32_t>{2, 77, 1, 60}));
}

TEST_F(ConfigDialog, AStoredMethodOutsideTheButtonsShowsNoneAndOkStoresNone) {
  // No button stands for method 7, so none is checked. With sinc not chosen, the quality 0 is not
  // held to the range, and OK succeeds.
  SetSettings(2, 50, 7, 0);
  DialogDriver d;
  d.Open(&host_);
  EXPECT_EQ(CheckedMethod(d), "-");
  EXPECT_FALSE(d.Enabled(kQuality));
  EXPECT_EQ(d.Text(kQuality), "0");
  d.Click(kOk);
  EXPECT_TRUE(d.Result());
  // The method is read back from the buttons, so the 7 is not kept: none checked is stored as -1.
  EXPECT_EQ(Method_Play, -1);
  EXPECT_EQ(SincQuality_Play, 0);
}

TEST_F(ConfigDialog, AFieldThatIsNotAWholeNumberIsRefusedOnce) {
  DialogDriver d;
  d.Open(&host_);
  d.Type(kQuality, "5o");
  d.Click(kOk);
  EXPECT_EQ(d.TakeMessages(), Strings{ui::kNotAWholeNumber});
  EXPECT_TRUE(d.IsOpen());
  EXPECT_EQ(SettingsValues(), (std::vector<int32_t>{2, 50, 2, 50}));
  // A change of purpose cannot read the field either: the list returns to the purpose shown.
  d.ChoosePurpose(1);
  EXPECT_EQ(d.TakeMessages(), Strings{ui::kNotAWholeNumber});
  EXPECT_EQ(d.Selection(ui::kPurposeList), 0);
  // The unreadable text is gone as well: the field shows the stored 50 again.
  EXPECT_EQ(d.Text(kQuality), "50");
  d.Type(kQuality, " 42 ");
  d.Click(kOk);
  EXPECT_TRUE(d.Result());
  EXPECT_EQ(SincQuality_Play, 42);
}

TEST_F(ConfigDialog, TheHostsLanguageTranslatesTheDialogButNotTheRangeMessage) {
  host_.language = TestHostContext::Answer::kGive;
  host_.languageId = 0x0407;
  DialogDriver d;
  d.Open(&host_);
  EXPECT_EQ(d.Caption(), "Konverter einstellen");
  EXPECT_EQ(d.Items(ui::kPurposeList), (Strings{"Wiedergabe", "Anderer Zweck"}));
  EXPECT_EQ(d.Text(kStretch), "Dehnen");
  EXPECT_EQ(d.Text(kCancel), "Abbrechen");
  EXPECT_EQ(d.Text(kQuality), "50");
  d.Type(kQuality, "500");
  d.Click(kOk);
  EXPECT_EQ(d.TakeMessages(), Strings{kRangeMessage});
  d.Click(kCancel);
  // The host is asked for its language just once in the life of the dialog, the refused OK
  // included.
  EXPECT_EQ(host_.languageCalls, 1);
}

TEST_F(ConfigDialog, WithoutAHostContextTheTemplateTextsStay) {
  DialogDriver d;
  d.Open(nullptr);
  EXPECT_EQ(d.Caption(), "Configure Convertor");
  EXPECT_EQ(d.Items(ui::kPurposeList), (Strings{"Playback", "Other purposes"}));
  d.Click(kOk);
  EXPECT_TRUE(d.Result());
}

// Window class names ignore case on Windows, and the template's "COMBOBOX" may come back as
// "ComboBox" from a window, so both are compared in lower case.
bool SameName(const std::string& a, const char* b) {
  // Equal lengths are settled first, which keeps b[i] inside the string in the loop.
  if (a.size() != std::string(b).size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// The controls of the template in order, with the style bits each must have and must not have.
// (A real combo box and edit field take WS_VSCROLL and WS_BORDER into parts of their own, so
// those two bits are not seen on their windows.)
TEST_F(ConfigDialog, TheTemplateHoldsItsControlsInOrder) {
  constexpr uint32_t kChild = 0x50000000;  // WS_CHILD | WS_VISIBLE
  constexpr uint32_t kGroup = 0x00020000, kTab = 0x00010000;
  const struct {
    const char* className;
    const char* text;  // null: the dialog writes it
    int id;
    // All bits of style must be set and none of absent; bits in neither are not checked. For a
    // button the two cover the four type bits between them: Stretch must have 0x9 and lack 0x6, so
    // its type is exactly 9. Linear and Sinc must also lack kGroup, since that bit would start a
    // new group there and split the three radio buttons.
    uint32_t style, absent;
  } expected[] = {
      {"ComboBox", nullptr, 3009, kChild | kTab | 0x0003 /*drop-down list*/, 0x0100 /*sorted*/},
      {"Button", "Stretch", 3002, kChild | kGroup | 0x0009 /*automatic radio*/, 0x0006},
      {"Button", "Linear", 3003, kChild | 0x0009, kGroup | 0x0006},
      {"Button", "Sinc", 3005, kChild | 0x0009, kGroup | 0x0006},
      {"Edit", nullptr, 3007, kChild | kTab | kGroup | 0x0080 /*auto horizontal scroll*/, 0},
      {"msctls_updown32", "Spin1", 3008, kChild | 0x0002 | 0x0004 | 0x0010 /*set buddy int, right, auto buddy*/, 0},
      {"Button", "OK", 1, kChild | kTab | 0x0001 /*default push button*/, 0x000E},
      {"Button", "Cancel", 2, kChild | kTab, 0x000F},
      {"Button", "Conversion method", -1, kChild | 0x0007 /*group box*/, 0x0008},
      {"Static", "Quality:", -1, kChild | kGroup, 0x001F /*left-aligned text*/},
  };
  DialogDriver d;
  d.Open(&host_);
  EXPECT_EQ(d.DialogStyle() & 0x80C80000u, 0x80C80000u) << "pop-up with caption, system menu";
  const std::vector<DialogDriver::Control> controls = d.Controls();
  // Must stop the test on a mismatch, as the loop indexes expected by the controls found and could
  // run past its end.
  ASSERT_EQ(controls.size(), sizeof expected / sizeof expected[0]);
  for (size_t i = 0; i < controls.size(); ++i) {
    const auto& c = controls[i];
    const auto& e = expected[i];
    SCOPED_TRACE(e.id);
    EXPECT_TRUE(SameName(c.className, e.className)) << c.className;
    EXPECT_EQ(c.id, e.id);
    if (e.text) {
      EXPECT_EQ(c.text, e.text);
    }
    EXPECT_EQ(c.style & e.style, e.style) << std::hex << c.style;
    EXPECT_EQ(c.style & e.absent, 0u) << std::hex << c.style;
  }
}

// The template itself, as the module carries it: size, font, style, and every control with its
// class, text, id, style and position in dialog units.
TEST(DialogTemplate, HoldsTheDialogAsDesigned) {
  platform::DialogTemplate t;
  ASSERT_TRUE(platform::ReadDialogTemplate(ui::kConfigDialog, &t));
  EXPECT_EQ(t.caption, "Configure Convertor");
  EXPECT_EQ(t.style, 0x80C800C8u);
  EXPECT_EQ(t.cx, 124);
  EXPECT_EQ(t.cy, 121);
  EXPECT_EQ(t.fontName, "MS Shell Dlg");
  EXPECT_EQ(t.fontPoints, 8);
  const platform::TemplateControl expected[] = {
      {"COMBOBOX", "", 3009, 0x50210003, 6, 4, 111, 100},
      {"BUTTON", "Stretch", 3002, 0x50020009, 10, 32, 101, 10},
      {"BUTTON", "Linear", 3003, 0x50000009, 10, 44, 101, 10},
      {"BUTTON", "Sinc", 3005, 0x50000009, 10, 56, 101, 10},
      {"EDIT", "", 3007, 0x50830080, 31, 81, 69, 12},
      {"msctls_updown32", "Spin1", 3008, 0x50000016, 101, 81, 10, 12},
      {"BUTTON", "OK", 1, 0x50010001, 10, 102, 50, 14},
      {"BUTTON", "Cancel", 2, 0x50010000, 63, 102, 50, 14},
      {"BUTTON", "Conversion method", -1, 0x50000007, 4, 20, 116, 78},
      {"STATIC", "Quality:", -1, 0x50020000, 33, 71, 52, 9},
  };
  ASSERT_EQ(t.controls.size(), sizeof expected / sizeof expected[0]);
  for (size_t i = 0; i < t.controls.size(); ++i) {
    const auto& c = t.controls[i];
    const auto& e = expected[i];
    SCOPED_TRACE(e.id);
    EXPECT_TRUE(SameName(c.className, e.className.c_str())) << c.className;
    EXPECT_EQ(c.text, e.text);
    EXPECT_EQ(c.id, e.id);
    EXPECT_EQ(c.style, e.style) << std::hex << c.style;
    EXPECT_EQ((std::vector<int>{c.x, c.y, c.cx, c.cy}), (std::vector<int>{e.x, e.y, e.cx, e.cy}));
  }
  EXPECT_FALSE(platform::ReadDialogTemplate(4000, &t));
}

// Accepted are blanks at the ends, one sign and leading zeros, as long as the value fits 32 bits:
// 2147483647 passes and 2147483648 does not. Anything else after the digits refuses the whole
// text, so "0x10" is not read as 0 nor "1.5" as 1.
TEST(WholeNumbers, AsTheQualityFieldReadsThem) {
  const struct {
    const char* text;
    bool ok;
    int32_t value;
  } cases[] = {
      {"50", true, 50},          {" -7 ", true, -7},         {"+3", true, 3},
      {"007", true, 7},          {"2147483647", true, 2147483647}, {"-2147483648", true, INT32_MIN},
      {"2147483648", false, 0},  {"-2147483649", false, 0},  {"99999999999999999999", false, 0},
      {"", false, 0},            {"  ", false, 0},            {"-", false, 0},
      {"5o", false, 0},          {"1 2", false, 0},           {"0x10", false, 0},
      {"1.5", false, 0},
  };
  for (const auto& c : cases) {
    // A value that no case expects, so the second check can tell that a refused text leaves the
    // output untouched.
    int32_t v = 12345;
    EXPECT_EQ(ui::ParseWholeNumber(c.text, &v), c.ok) << c.text;
    EXPECT_EQ(v, c.ok ? c.value : 12345) << c.text;
  }
}

}  // namespace
