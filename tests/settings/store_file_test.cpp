// The registry store of systems without a registry: its file, its text form, and what two
// processes, a kill and a damaged file do to it.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "platform/portable/registry_store.h"
#include "platform/registry.h"
#include "settings/settings.h"
#include "tests/support/private_registry.h"

namespace {

constexpr const char* kPlugin = "Avrel audio RAW convertor";

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void Spill(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::set<std::string> FolderEntries(const std::string& folder) {
  std::set<std::string> names;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') names.insert(e->d_name);
    closedir(d);
  }
  return names;
}

class StoreFile : public ::testing::Test {
 protected:
  std::string File() const { return registry_.Folder() + "/rawconv/registry"; }
  PrivateRegistry registry_;
};

TEST_F(StoreFile, TextFormRoundTripsAnyNamesAndData) {
  platform::RegistryImage image;
  image.Add({"Software", "Vendor \"Q\" 100%", "caf\xC3\xA9\t\x01"}).values = {
      {"Method", 4, std::string("\x02\0\0\0", 4)},
      {"", 1, ""},
      {"a\\b c", 3, std::string("\xFF\x00\x7F", 3)}};
  image.Add({"Software", "Other"});
  const std::string text = platform::FormatRegistryText(image);
  EXPECT_EQ(text.find('\t'), std::string::npos);
  EXPECT_NE(text.find("key \"Software\\Vendor %22Q%22 100%25\\caf%C3%A9%09%01\""), std::string::npos) << text;
  EXPECT_NE(text.find("value \"Method\" 4 02000000\n"), std::string::npos) << text;
  EXPECT_NE(text.find("value \"\" 1 -\n"), std::string::npos) << text;

  platform::RegistryImage back;
  ASSERT_TRUE(platform::ParseRegistryText(text.data(), text.size(), &back));
  EXPECT_EQ(platform::FormatRegistryText(back), text);
  ASSERT_EQ(back.keys.size(), 2u);
  EXPECT_EQ(back.keys[0].values[2].data, std::string("\xFF\x00\x7F", 3));
  EXPECT_TRUE(back.Exists({"SOFTWARE", "vendor \"q\" 100%"})) << "keys above a listed key exist";
  EXPECT_FALSE(back.Exists({"Software", "Nothing"}));
}

TEST_F(StoreFile, ValuesLiveInOneFileUnderTheConfigFolder) {
  ASSERT_TRUE(settings::RegWriteDword("..", "../../etc", "/tmp/x", "a/b", "Method", 7));
  EXPECT_EQ(FolderEntries(registry_.Folder()), (std::set<std::string>{"rawconv"}));
  EXPECT_EQ(FolderEntries(registry_.Folder() + "/rawconv"),
            (std::set<std::string>{"registry", "registry.lock"}))
      << "key names select entries in the file and never become paths";
  EXPECT_NE(Slurp(File()).find("key \"Software\\..\\../../etc\\/tmp/x\\a/b\""), std::string::npos);

  // Without XDG_CONFIG_HOME (or with a relative one) the store is ~/.config.
  const std::string home = registry_.Folder() + "/home";
  setenv("HOME", home.c_str(), 1);
  for (const char* config : {"relative/folder", static_cast<const char*>(nullptr)}) {
    if (config) setenv("XDG_CONFIG_HOME", config, 1); else unsetenv("XDG_CONFIG_HOME");
    int32_t v = 0;
    EXPECT_FALSE(settings::RegReadDword("..", "../../etc", "/tmp/x", "a/b", "Method", &v));
    ASSERT_TRUE(settings::RegWriteDword("A", "B", kPlugin, nullptr, "Method", 3));
    ASSERT_TRUE(settings::RegReadDword("A", "B", kPlugin, nullptr, "Method", &v));
    EXPECT_EQ(v, 3);
    EXPECT_EQ(FolderEntries(home + "/.config/rawconv"), (std::set<std::string>{"registry", "registry.lock"}));
  }
}

// A file that does not parse is never replaced: reads find nothing, writes fail.
TEST_F(StoreFile, AnUnparseableFileIsLeftAlone) {
  ASSERT_TRUE(settings::RegWriteDword("A", "B", kPlugin, nullptr, "Method", 1));
  const std::string good = Slurp(File());
  const std::string cases[] = {
      "",                                                  // empty
      "not a store\n",                                     // no header
      "rawconv-registry 2\n",                              // another version
      good.substr(0, good.size() - 1),                     // last line cut short
      good + "value \"Method\" 4 01000000\n",              // a value twice
      good + good.substr(good.find("key")),                // a key twice
      good + "value \"X\" 4 0G000000\n",                   // not hex
      good + "value \"X\" 4 010\n",                        // odd digits
      good + "value \"X\" 99999999999 00\n",               // type beyond 32 bits
      good + "value \"X%2\" 4 00\n",                       // cut escape
      "rawconv-registry 1\nvalue \"X\" 4 00\n",            // a value outside any key
      good + "key \"\\\\\"\n",                             // a key without names
      good + "[stray]\n",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    Spill(File(), text);
    int32_t v = 42;
    EXPECT_FALSE(settings::RegReadDword("A", "B", kPlugin, nullptr, "Method", &v));
    EXPECT_EQ(v, 42);
    EXPECT_FALSE(settings::RegWriteDword("A", "B", kPlugin, nullptr, "Method", 5));
    EXPECT_FALSE(settings::RegWriteDword("C", "D", kPlugin, nullptr, "Method", 5));
    EXPECT_EQ(Slurp(File()), text);
  }
  // Comments and empty lines are fine.
  Spill(File(), "rawconv-registry 1\n# mine\n\n" + good.substr(good.find("key")));
  int32_t v = 0;
  EXPECT_TRUE(settings::RegReadDword("A", "B", kPlugin, nullptr, "Method", &v));
  EXPECT_EQ(v, 1);
}

// Children write values of their own names at the same time; every write survives.
TEST_F(StoreFile, TwoProcessesSavingAtOnceLoseNothing) {
  constexpr int kWrites = 40;
  pid_t children[2];
  for (int c = 0; c < 2; ++c) {
    children[c] = fork();
    ASSERT_GE(children[c], 0);
    if (children[c] == 0) {
      bool ok = true;
      for (int i = 0; i < kWrites; ++i) {
        const std::string name = "P" + std::to_string(c) + "_" + std::to_string(i);
        ok = settings::RegWriteDword("A", "B", kPlugin, nullptr, name.c_str(), i) && ok;
      }
      _exit(ok ? 0 : 1);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  for (int c = 0; c < 2; ++c) {
    for (int i = 0; i < kWrites; ++i) {
      const std::string name = "P" + std::to_string(c) + "_" + std::to_string(i);
      int32_t v = -1;
      EXPECT_TRUE(settings::RegReadDword("A", "B", kPlugin, nullptr, name.c_str(), &v)) << name;
      EXPECT_EQ(v, i) << name;
    }
  }
}

// A child saves in a loop and is killed at some moment; the file is always whole, holding the old
// or the new value.
TEST_F(StoreFile, AKillDuringASaveLeavesTheOldOrTheNewFile) {
  ASSERT_TRUE(settings::RegWriteDword("A", "B", kPlugin, nullptr, "Method", 0));
  unsigned seed = 12345;
  for (int round = 0; round < 12; ++round) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int32_t i = 1;; ++i) settings::RegWriteDword("A", "B", kPlugin, nullptr, "Method", i % 2 ? 1000 + i : 0);
    }
    usleep(200 + rand_r(&seed) % 5000);
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    platform::RegistryImage image;
    const std::string text = Slurp(File());
    ASSERT_TRUE(platform::ParseRegistryText(text.data(), text.size(), &image)) << text;
    int32_t v = -1;
    ASSERT_TRUE(settings::RegReadDword("A", "B", kPlugin, nullptr, "Method", &v));
    EXPECT_TRUE(v == 0 || v > 1000) << v;
    // The lock died with the child: this process can still save, and clears what it left.
    ASSERT_TRUE(settings::RegWriteDword("A", "B", kPlugin, nullptr, "Method", 0));
    EXPECT_EQ(FolderEntries(registry_.Folder() + "/rawconv"), (std::set<std::string>{"registry", "registry.lock"}));
  }
}

// What is not a regular file is no store: a FIFO (whose open would wait for a writer forever), a
// device whose reads never end, a folder. Reads find nothing at once, writes fail, and the thing
// stays what it was.
TEST_F(StoreFile, OnlyARegularFileIsAStore) {
  ASSERT_TRUE(settings::RegWriteDword("A", "B", kPlugin, nullptr, "Method", 1));
  const struct {
    const char* what;
    void (*make)(const std::string& file);
    mode_t type;
  } kCases[] = {
      {"FIFO", [](const std::string& f) { ASSERT_EQ(mkfifo(f.c_str(), 0600), 0); }, S_IFIFO},
      {"link to /dev/zero", [](const std::string& f) { ASSERT_EQ(symlink("/dev/zero", f.c_str()), 0); }, S_IFCHR},
      {"folder", [](const std::string& f) { ASSERT_EQ(mkdir(f.c_str(), 0700), 0); }, S_IFDIR},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.what);
    ASSERT_EQ(remove(File().c_str()), 0);
    k.make(File());
    int32_t v = 42;
    EXPECT_FALSE(settings::RegReadDword("A", "B", kPlugin, nullptr, "Method", &v));
    EXPECT_EQ(v, 42);
    EXPECT_FALSE(settings::RegWriteDword("A", "B", kPlugin, nullptr, "Method", 5));
    struct stat st;
    ASSERT_EQ(stat(File().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & S_IFMT, k.type);
  }
  ASSERT_EQ(remove(File().c_str()), 0);
}

// A store of up to 16 MiB is read; a larger file is taken as unreadable and left alone.
TEST_F(StoreFile, AFileBeyondTheBoundIsLeftAlone) {
  ASSERT_TRUE(settings::RegWriteDword("A", "B", kPlugin, nullptr, "Method", 1));
  const std::string good = Slurp(File());
  constexpr size_t kBound = 16u << 20;
  for (size_t size : {kBound, kBound + 1}) {
    SCOPED_TRACE(size);
    // Comment lines make up the size.
    std::string text = good;
    const std::string filler = "#" + std::string(1022, 'x') + "\n";
    while (text.size() + filler.size() <= size) text += filler;
    text += "#" + std::string(size - text.size() - 2, 'y') + "\n";
    ASSERT_EQ(text.size(), size);
    Spill(File(), text);
    int32_t v = 42;
    EXPECT_EQ(settings::RegReadDword("A", "B", kPlugin, nullptr, "Method", &v), size == kBound);
    EXPECT_EQ(v, size == kBound ? 1 : 42);
    if (size > kBound) {
      EXPECT_FALSE(settings::RegWriteDword("A", "B", kPlugin, nullptr, "Method", 5));
      EXPECT_TRUE(Slurp(File()) == text);
    }
  }
}

// A store kept as a symbolic link (into a dotfiles folder) stays a link: a save replaces the file
// it leads to, also through a chain of links, and creates it where the link leads nowhere yet.
TEST_F(StoreFile, ASaveFollowsASymbolicLink) {
  const std::string dots = registry_.Folder() + "/dots";
  ASSERT_EQ(mkdir(dots.c_str(), 0700), 0);
  ASSERT_EQ(mkdir((registry_.Folder() + "/rawconv").c_str(), 0700), 0);
  const std::string link = File(), middle = dots + "/middle", target = dots + "/registry";
  ASSERT_EQ(symlink("../dots/middle", link.c_str()), 0);  // relative to the link's folder
  ASSERT_EQ(symlink(target.c_str(), middle.c_str()), 0);
  for (int32_t value : {7, 8}) {  // the first save creates the target, the second replaces it
    ASSERT_TRUE(settings::RegWriteDword("A", "B", kPlugin, nullptr, "Method", value));
    struct stat st;
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(lstat(middle.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(lstat(target.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    int32_t v = 0;
    ASSERT_TRUE(settings::RegReadDword("A", "B", kPlugin, nullptr, "Method", &v));
    EXPECT_EQ(v, value);
    EXPECT_EQ(FolderEntries(dots), (std::set<std::string>{"middle", "registry"}));
  }
  // A chain that loops is written nowhere.
  ASSERT_EQ(remove(middle.c_str()), 0);
  ASSERT_EQ(symlink(link.c_str(), middle.c_str()), 0);
  EXPECT_FALSE(settings::RegWriteDword("A", "B", kPlugin, nullptr, "Method", 9));
}

// Within a batch, reads see one reading of the store: a change made by someone else meanwhile
// shows after the batch; the batch's own writes show at once.
TEST_F(StoreFile, ABatchReadsTheStoreOnce) {
  ASSERT_TRUE(settings::RegWriteDword("A", "B", kPlugin, nullptr, "Method", 1));
  const std::string one = Slurp(File());
  ASSERT_TRUE(settings::RegWriteDword("A", "B", kPlugin, nullptr, "Method", 2));
  const std::string two = Slurp(File());
  int32_t v = 0;
  {
    const platform::RegistryReadBatch batch;
    ASSERT_TRUE(settings::RegReadDword("A", "B", kPlugin, nullptr, "Method", &v));
    EXPECT_EQ(v, 2);
    Spill(File(), one);
    {
      const platform::RegistryReadBatch inner;
      ASSERT_TRUE(settings::RegReadDword("A", "B", kPlugin, nullptr, "Method", &v));
      EXPECT_EQ(v, 2) << "the batch's reading";
    }
    ASSERT_TRUE(settings::RegReadDword("A", "B", kPlugin, nullptr, "Method", &v));
    EXPECT_EQ(v, 2);
    ASSERT_TRUE(settings::RegWriteDword("A", "B", kPlugin, nullptr, "SincQuality", 60));
    ASSERT_TRUE(settings::RegReadDword("A", "B", kPlugin, nullptr, "Method", &v));
    EXPECT_EQ(v, 1) << "a write makes the next read read the store";
    Spill(File(), two);
  }
  ASSERT_TRUE(settings::RegReadDword("A", "B", kPlugin, nullptr, "Method", &v));
  EXPECT_EQ(v, 2);
}

}  // namespace
