// The settings store through the plug-in object, as a host uses it, and its two registry
// functions on their own: on Windows against the registry, elsewhere against a private store.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "plugin/host_services.h"
#include "plugin/plugin_object.h"
#include "settings/settings.h"
#include "tests/support/private_registry.h"
#include "tests/support/settings_values.h"
#include "tests/support/test_host_context.h"

namespace {

using settings::Method;
using settings::Method_Play;
using settings::SincQuality;
using settings::SincQuality_Play;

constexpr const char* kHostName1 = "rawconv-test";
constexpr const char* kPluginName = "Avrel audio RAW convertor";

// The path has the fourth name left empty, so it ends in a backslash:
// Software\rawconv-test\<name2>\Avrel audio RAW convertor\. A test reaches a key one level below
// by appending its name directly, as in Key() + "Sub".
std::string KeyOf(const char* name2) {
  return std::string("Software\\") + kHostName1 + "\\" + name2 + "\\" + kPluginName + "\\";
}

// What one stored value looked like. The defaults stand for nothing found, so a missing key and a
// missing value both give present false and empty data.
struct Stored {
  bool present = false;
  uint32_t type = 0;
  std::vector<unsigned char> data;
};

Stored Read(const std::string& path, const char* value) {
  Stored s;
  platform::RegistryKey key = nullptr;
  if (!platform::RegistryOpenKey(path.c_str(), &key)) return s;
  unsigned char data[64];
  // Goes in as the capacity of the buffer and comes back as the length of the value, which is what
  // the assign below relies on. The capacity of 64 is also the most the registry layer takes: 65
  // is refused in the last test.
  uint32_t size = sizeof data;
  s.present = platform::RegistryQueryValue(key, value, &s.type, data, &size);
  if (s.present) s.data.assign(data, data + size);
  platform::RegistryCloseKey(key);
  return s;
}

// Stores raw bytes under any type, past the settings code, to set up what a load will find.
// ASSERT_TRUE leaves only this helper, so the calling test runs on after a failure; the write uses
// EXPECT_TRUE so that the key is still closed when it fails.
void Plant(const std::string& path, const char* value, uint32_t type, std::vector<unsigned char> data) {
  platform::RegistryKey key = nullptr;
  ASSERT_TRUE(platform::RegistryCreateKey(path.c_str(), &key));
  EXPECT_TRUE(platform::RegistrySetValue(key, value, type, data.data(), static_cast<uint32_t>(data.size())));
  platform::RegistryCloseKey(key);
}

// Opens without creating, so asking leaves the store as it was.
bool KeyExists(const std::string& path) {
  platform::RegistryKey key = nullptr;
  if (!platform::RegistryOpenKey(path.c_str(), &key)) return false;
  platform::RegistryCloseKey(key);
  return true;
}

// Each test drives the shared plug-in object and the global settings variables, both of which
// outlive the test. SetUp therefore starts from known values and TearDown puts them back.
// LoadSettings hands over the host context, and SaveSettings, which takes none, works with the one
// from the last load.
class SettingsStore : public ::testing::Test {
 protected:
  void SetUp() override {
    host_.keyName1 = kHostName1;
    host_.keyName2 = name2_.c_str();
    // The order is Method, SincQuality, Method_Play, SincQuality_Play, the same as in
    // SettingsValues.
    SetSettings(2, 50, 2, 50);
  }
  void TearDown() override {
    // A null context takes the place of &host_ in the plug-in object before host_ is destroyed
    // with the fixture. The count of outstanding references is read only after that.
    ThePlugin().LoadSettings(nullptr, 0);
    EXPECT_EQ(host_.Outstanding(), 0) << "IHostAppInfo must be released";
    SetSettings(2, 50, 2, 50);
  }
  std::string Key() const { return KeyOf(name2_.c_str()); }

  PrivateRegistry registry_;
  // The running test's name gives each test a key of its own. SetUp stores a pointer into this
  // string in host_, so it must not change afterwards.
  std::string name2_ = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  TestHostContext host_;
};

TEST_F(SettingsStore, WithoutAKeyLoadKeepsTheDefaultsAndSaveCreatesTheWholePath) {
  // Finding no key still counts as success. This call also gives SaveSettings its context.
  ASSERT_EQ(ThePlugin().LoadSettings(&host_, 0), 1);
  EXPECT_EQ(SettingsValues(), (std::vector<int32_t>{2, 50, 2, 50}));
  EXPECT_FALSE(KeyExists(Key())) << "loading creates nothing";

  SetSettings(0, 1, 1, 100);
  ASSERT_EQ(ThePlugin().SaveSettings(), 1);
  EXPECT_TRUE(KeyExists(std::string("Software\\") + kHostName1));
  EXPECT_TRUE(KeyExists(std::string("Software\\") + kHostName1 + "\\" + name2_));
  const struct {
    const char* name;
    unsigned char low;
  } expected[] = {{"Method", 0}, {"SincQuality", 1}, {"Method_Play", 1}, {"SincQuality_Play", 100}};
  // Each number is stored as four bytes, lowest first, so 100 becomes 100, 0, 0, 0.
  for (const auto& e : expected) {
    const Stored s = Read(Key(), e.name);
    ASSERT_TRUE(s.present) << e.name;
    EXPECT_EQ(s.type, platform::kRegDword) << e.name;
    EXPECT_EQ(s.data, (std::vector<unsigned char>{e.low, 0, 0, 0})) << e.name;
  }

  // Saved twice: the same values again; a later load brings back what was saved.
  ASSERT_EQ(ThePlugin().SaveSettings(), 1);
  // No saved value is 9, so a variable that the load skipped would show.
  SetSettings(9, 9, 9, 9);
  ASSERT_EQ(ThePlugin().LoadSettings(&host_, 0), 1);
  EXPECT_EQ(SettingsValues(), (std::vector<int32_t>{0, 1, 1, 100}));
  // One load or save handles four values and asks two names for each, which makes 8 calls. Two
  // loads and two saves have run by now, so 32 are expected.
  EXPECT_EQ(host_.keyNameCalls, 4 * 8) << "both names asked afresh for every value";
}

// Stored data of any type: up to 4 bytes are copied byte for byte into the low bytes, anything
// longer leaves the variable alone; nothing is range-checked.
TEST_F(SettingsStore, StoredDataReachesTheVariableByteForByte) {
  // The starting values have high bytes set where it matters, to show that short data keeps them.
  // For 34 12 over 0x2ABBCCDD, the low bytes DD CC are replaced and 2ABB stays. The string case
  // stores '7' (0x37) and a zero byte, so 0x3344 becomes 0x0037: the text is not converted to a
  // number.
  const struct Case {
    const char* what;
    uint32_t type;
    std::vector<unsigned char> data;
    int32_t before;
    int32_t after;
  } cases[] = {
      {"method 7", platform::kRegDword, {7, 0, 0, 0}, 2, 7},
      {"quality 500", platform::kRegDword, {0xF4, 1, 0, 0}, 50, 500},
      {"negative", platform::kRegDword, {0xFF, 0xFF, 0xFF, 0xFF}, 50, -1},
      {"two bytes replace the low two", platform::kRegBinary, {0x34, 0x12}, 0x2ABBCCDD, 0x2ABB1234},
      {"one byte", platform::kRegBinary, {0x05}, 0x100, 0x105},
      {"no bytes", platform::kRegBinary, {}, 77, 77},
      {"five bytes fail", platform::kRegBinary, {1, 2, 3, 4, 5}, 77, 77},
      {"eight-byte number fails", 11 /*REG_QWORD*/, {1, 0, 0, 0, 0, 0, 0, 0}, 77, 77},
      {"a string's bytes", 1 /*REG_SZ*/, {'7', 0}, 0x11223344, 0x11220037},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts with its own value alone. Nothing is planted before the first pass, so
    // deleting a missing key has to succeed too.
    ASSERT_TRUE(platform::RegistryDeleteTree(Key().c_str()));
    Plant(Key(), "SincQuality", c.type, c.data);
    SincQuality = c.before;
    ThePlugin().LoadSettings(&host_, 0);
    EXPECT_EQ(SincQuality, c.after);
    EXPECT_EQ(Method, 2) << "other values missing: unchanged";
  }
}

TEST_F(SettingsStore, AKeyWithOneValueChangesThatVariableAlone) {
  Plant(Key(), "SincQuality_Play", platform::kRegDword, {42, 0, 0, 0});
  // All four differ from what SetUp set, so a load that reset missing values to the defaults would
  // be noticed.
  SetSettings(1, 2, 0, 4);
  ThePlugin().LoadSettings(&host_, 0);
  EXPECT_EQ(SettingsValues(), (std::vector<int32_t>{1, 2, 0, 42}));
}

// Without a context, without IHostAppInfo, or with a null key name, both slots still answer true
// and nothing is read or written.
TEST_F(SettingsStore, MissingHostNamesReadAndWriteNothing) {
  using Answer = TestHostContext::Answer;
  const struct Case {
    const char* what;
    bool context;
    Answer appInfo;
    bool nullFirst, nullSecond;
  } cases[] = {
      {"no context", false, Answer::kGive, false, false},
      {"service refused", true, Answer::kRefuse, false, false},
      {"null service with success", true, Answer::kNullWithSuccess, false, false},
      {"null first key name", true, Answer::kGive, true, false},
      {"null second key name", true, Answer::kGive, false, true},
  };
  // The stored 1 differs from the 2 set before loading and the 0 set before saving. A stray read
  // would turn Method into 1, and a stray write would replace the stored 1.
  Plant(Key(), "Method", platform::kRegDword, {1, 0, 0, 0});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host_.appInfo = c.appInfo;
    host_.keyName1 = c.nullFirst ? nullptr : kHostName1;
    host_.keyName2 = c.nullSecond ? nullptr : name2_.c_str();
    SetSettings(2, 50, 2, 50);
    // The load has to come first in each case, because the save below uses the context given here.
    EXPECT_EQ(ThePlugin().LoadSettings(c.context ? &host_ : nullptr, 0), 1);
    EXPECT_EQ(Method, 2);
    SetSettings(0, 5, 0, 5);
    EXPECT_EQ(ThePlugin().SaveSettings(), 1);
    EXPECT_EQ(Read(Key(), "Method").data, (std::vector<unsigned char>{1, 0, 0, 0}));
    EXPECT_FALSE(Read(Key(), "SincQuality").present);
  }
  // A null context stays in force until a real one is given.
  host_.appInfo = Answer::kGive;
  // With service and names all valid again, the null context alone can stop the save.
  host_.keyName1 = kHostName1;
  host_.keyName2 = name2_.c_str();
  ThePlugin().LoadSettings(nullptr, 0);
  ThePlugin().SaveSettings();
  EXPECT_FALSE(Read(Key(), "SincQuality").present);
}

TEST_F(SettingsStore, RegistryFunctionsRefuseNullNamesWithoutTouchingAnything) {
  const char* n = name2_.c_str();
  // Each row has exactly one null, so every argument is tested by itself.
  const struct Case {
    const char *a, *b, *c, *value;
  } cases[] = {{nullptr, n, kPluginName, "Method"},
               {kHostName1, nullptr, kPluginName, "Method"},
               {kHostName1, n, nullptr, "Method"},
               {kHostName1, n, kPluginName, nullptr}};
  for (const Case& c : cases) {
    EXPECT_FALSE(settings::RegWriteDword(c.a, c.b, c.c, nullptr, c.value, 3));
    int32_t v = 99;
    EXPECT_FALSE(settings::RegReadDword(c.a, c.b, c.c, nullptr, c.value, &v));
    EXPECT_EQ(v, 99);
  }
  // The topmost key of the test's path is checked, so even a partly created path would be found.
  EXPECT_FALSE(KeyExists(std::string("Software\\") + kHostName1)) << "nothing was created";
  EXPECT_FALSE(settings::RegReadDword(kHostName1, n, kPluginName, nullptr, "Method", nullptr));
}

TEST_F(SettingsStore, RegistryFunctionsRoundTripUnderEveryFourthName) {
  const char* n = name2_.c_str();
  int32_t v = 0;
  EXPECT_FALSE(settings::RegReadDword(kHostName1, n, kPluginName, nullptr, "Method", &v)) << "no key";
  // A negative number shows that the sign survives storage as an unsigned 32-bit value.
  ASSERT_TRUE(settings::RegWriteDword(kHostName1, n, kPluginName, nullptr, "Method", -5));
  // A null fourth name is an empty one: the same key as "".
  ASSERT_TRUE(settings::RegReadDword(kHostName1, n, kPluginName, "", "Method", &v));
  EXPECT_EQ(v, -5);
  // Key and value names are found whatever their letter case, as the registry does.
  v = 0;
  ASSERT_TRUE(settings::RegReadDword("RAWCONV-TEST", n, "avrel audio raw convertor", nullptr, "METHOD", &v));
  EXPECT_EQ(v, -5);
  // A fourth name is one more key below.
  ASSERT_TRUE(settings::RegWriteDword(kHostName1, n, kPluginName, "Sub", "Method", 12));
  EXPECT_EQ(Read(Key() + "Sub", "Method").data, (std::vector<unsigned char>{12, 0, 0, 0}));
  // The 12 written under Sub must not disturb the -5 one level above.
  ASSERT_TRUE(settings::RegReadDword(kHostName1, n, kPluginName, nullptr, "Method", &v));
  EXPECT_EQ(v, -5);
  EXPECT_FALSE(settings::RegReadDword(kHostName1, n, kPluginName, nullptr, "Missing", &v));
  EXPECT_EQ(v, -5);
}

TEST_F(SettingsStore, RegistryLayerRefusesNullArguments) {
  platform::RegistryKey key = nullptr;
  EXPECT_FALSE(platform::RegistryOpenKey(nullptr, &key));
  EXPECT_FALSE(platform::RegistryCreateKey(nullptr, &key));
  EXPECT_FALSE(platform::RegistryCreateKey(Key().c_str(), nullptr));
  EXPECT_FALSE(platform::RegistryDeleteTree(nullptr));
  // A real key is needed from here on, so that each refusal below comes from the one bad argument
  // and not from a bad handle.
  ASSERT_TRUE(platform::RegistryCreateKey(Key().c_str(), &key));
  unsigned char data[4] = {9, 9, 9, 9};
  uint32_t size = sizeof data;
  EXPECT_FALSE(platform::RegistrySetValue(nullptr, "V", platform::kRegDword, data, 4));
  EXPECT_FALSE(platform::RegistrySetValue(key, nullptr, platform::kRegDword, data, 4));
  EXPECT_FALSE(platform::RegistrySetValue(key, "V", platform::kRegDword, nullptr, 4));
  // The value must exist before the queries, or they would fail for lack of it.
  ASSERT_TRUE(platform::RegistrySetValue(key, "V", platform::kRegDword, data, 4));
  EXPECT_FALSE(platform::RegistryQueryValue(nullptr, "V", nullptr, data, &size));
  EXPECT_FALSE(platform::RegistryQueryValue(key, nullptr, nullptr, data, &size));
  EXPECT_FALSE(platform::RegistryQueryValue(key, "V", nullptr, nullptr, &size));
  EXPECT_FALSE(platform::RegistryQueryValue(key, "V", nullptr, data, nullptr));
  size = 65;  // more than the layer's buffer
  EXPECT_FALSE(platform::RegistryQueryValue(key, "V", nullptr, data, &size));
  // Four bytes are stored, so room for three makes the query fail instead of returning a shortened
  // value.
  size = 3;   // the value does not fit
  EXPECT_FALSE(platform::RegistryQueryValue(key, "V", nullptr, data, &size));
  EXPECT_EQ(data[0], 9);
  platform::RegistryCloseKey(key);
  // Closing a null key must be harmless.
  platform::RegistryCloseKey(nullptr);
}

}  // namespace
