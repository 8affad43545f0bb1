/*
 * Converts many inputs into one output folder on a pool of threads. Plan first turns the inputs
 * into a fixed list of items, each with an output name or the error that already rules it out. The
 * workers then claim items by index, run ConvertFile and store the result in the item's own slot.
 * The calling thread meanwhile redraws the progress line from counters kept under one lock, and
 * adds up the results once the workers are joined. A failed file is counted and the others go on.
 */
#include "tools/rawconv/batch.h"

#include <dirent.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "tools/rawconv/convert.h"
#include "tools/rawconv/convert_file.h"
#include "tools/rawconv/progress.h"
#include "tools/rawconv/report.h"

namespace rawconv {
namespace {

struct Item {
  std::string input, output;
  uint64_t bytes = 0;      // the input's size, for the time left
  std::string error;       // found before any work: the file fails with this
};

enum class Done { kConverted, kSkipped, kFailed };

std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string Join(const std::string& folder, const std::string& name) {
  // back() is undefined on an empty string, and a slash put after an empty folder would turn a
  // relative name into an absolute one.
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// The files of a folder's tree, by path relative to `root`, in name order; hidden names and the
// output folder itself are passed over, and links to folders are not followed (no cycles).
void Walk(const std::string& root, const std::string& relative, const struct stat& skip,
          std::vector<std::pair<std::string, std::string>>* found, std::vector<Item>* errors) {
  const std::string dir = Join(root, relative);
  DIR* d = ::opendir(dir.c_str());
  // A folder that cannot be opened becomes a failed item of its own, and the rest of the tree is
  // still walked.
  if (!d) return errors->push_back({dir, "", 0, std::strerror(errno)});
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(d)) {
    // Names are gathered first so that the folder is closed before Walk calls itself: one is open
    // at a time, however deep the tree. The test also drops "." and "..", which would make the
    // recursion endless.
    if (e->d_name[0] != '.') names.push_back(e->d_name);
  }
  ::closedir(d);
  // readdir promises no order; sorting settles which of two clashing inputs comes first and keeps
  // the output.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string rel = relative.empty() ? name : relative + "/" + name;
    struct stat st;
    if (::lstat(Join(root, rel).c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      // Device and inode together identify the folder however its path is spelled. Without this,
      // an output folder inside the input tree would have its earlier results converted again.
      if (st.st_dev == skip.st_dev && st.st_ino == skip.st_ino) continue;
      Walk(root, rel, skip, found, errors);
    } else if (LooksLikeAudio(name)) {
      found->emplace_back(Join(root, rel), rel);
    }
  }
}

uint64_t SizeOf(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
}

// The list of work: every input file with its output name, in the order given.
std::vector<Item> Plan(const Options& o) {
  std::vector<Item> items;
  struct stat outDir {};
  ::stat(o.outputDir.c_str(), &outDir);  // may not exist yet: then nothing is passed over
  auto add = [&](const std::string& input, const std::string& relative) {
    Item item;
    item.input = input;
    item.output = BatchOutputName(o.outputDir, relative, o.type);
    item.bytes = SizeOf(input);
    items.push_back(item);
  };
  for (const std::string& input : o.inputs) {
    struct stat st;
    if (input == "-") {
      items.push_back({input, "", 0, "standard input cannot be one of several inputs"});
    } else if (::stat(input.c_str(), &st) != 0) {
      items.push_back({input, "", 0, std::strerror(errno)});
    } else if (S_ISDIR(st.st_mode)) {
      if (!o.recursive) {
        items.push_back({input, "", 0, "a folder (rawconv -R converts its tree)"});
        continue;
      }
      std::vector<std::pair<std::string, std::string>> found;
      std::vector<Item> errors;
      Walk(input, "", outDir, &found, &errors);
      items.insert(items.end(), errors.begin(), errors.end());
      for (const auto& f : found) add(f.first, f.second);
    } else {
      // Only the last component is kept: "a/x.wav" and "b/x.wav" both aim at x.wav in the output
      // folder, and the clash test below fails the second.
      const size_t slash = input.rfind('/');
      add(input, slash == std::string::npos ? input : input.substr(slash + 1));
    }
  }
  // Two inputs may not share an output: the later one fails.
  std::map<std::string, std::string> owner;
  for (Item& item : items) {
    if (!item.error.empty() || item.output.empty()) continue;
    // emplace leaves an existing entry alone, so `taken.first` still names the earlier input. With
    // -t flac, x.wav and x.aif collide this way.
    const auto taken = owner.emplace(item.output, item.input);
    if (!taken.second) item.error = "its output " + item.output + " is already that of " + taken.first->second;
  }
  return items;
}

// Makes the folders above `path`.
bool MakeParents(const std::string& path, std::string* error) {
  // Starting at 1 keeps the leading slash of an absolute path from counting as an empty folder
  // name. "out/a/b.flac" makes "out", then "out/a".
  for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    const std::string dir = path.substr(0, slash);
    // EEXIST is no error: the folder may be old, or another worker may have made it a moment ago.
    if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) return *error = dir + ": " + std::strerror(errno), false;
  }
  return true;
}

// False when either file is missing or the times are equal, so in doubt the input is converted
// again.
bool NewerThan(const std::string& output, const std::string& input) {
  struct stat o, i;
  if (::stat(output.c_str(), &o) != 0 || ::stat(input.c_str(), &i) != 0) return false;
  return o.st_mtim.tv_sec != i.st_mtim.tv_sec ? o.st_mtim.tv_sec > i.st_mtim.tv_sec
                                              : o.st_mtim.tv_nsec > i.st_mtim.tv_nsec;
}

// One failure does not stop the rest; whatever code a file gave, the result is then kExitFile.
int InfoOfEach(const Options& o) {
  int exit = kExitOk;
  for (const std::string& input : o.inputs) {
    Options one = o;
    one.input = input;
    if (ConvertFile(one).exit != kExitOk) exit = kExitFile;
  }
  return exit;
}

}  // namespace

// Plan applies this only to files found by Walk; a file named directly is tried whatever its
// extension.
bool LooksLikeAudio(const std::string& name) {
  static const char* const kExtensions[] = {"wav", "wave", "rf64", "bwf", "flac", "aiff", "aif", "aifc",
                                            "caf", "w64", "mp3", "ogg", "oga", "opus"};
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  const std::string ext = Lower(name.substr(dot + 1));
  return std::any_of(std::begin(kExtensions), std::end(kExtensions), [&](const char* e) { return ext == e; });
}

std::string BatchOutputName(const std::string& folder, const std::string& relative, const std::string& type) {
  std::string name = relative;
  if (!type.empty()) {
    const size_t slash = name.rfind('/'), dot = name.rfind('.');
    // The dot must lie in the last component: with type flac, "v1.2/take" becomes
    // "v1.2/take.flac", not "v1.flac".
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) name.erase(dot);
    name += "." + Lower(type);
  }
  return Join(folder, name);
}

int RunBatch(const Options& o) {
  if (o.info || o.outputDir.empty()) return InfoOfEach(o);
  std::vector<Item> items = Plan(o);
  // Starting at kFailed, an item stopped by Plan or MakeParents needs no further mark. Both
  // vectors have their full size before the threads start, so workers can fill separate elements
  // without the lock.
  std::vector<Done> done(items.size(), Done::kFailed);
  std::vector<FileOutcome> outcomes(items.size());

  // hardware_concurrency may return 0 when it cannot tell.
  uint32_t jobs = o.jobs ? o.jobs : std::max(1u, std::thread::hardware_concurrency());
  jobs = std::min<uint32_t>({jobs, kMaxJobs, uint32_t(std::max<size_t>(items.size(), 1))});
  uint64_t totalBytes = 0;
  for (const Item& item : items) totalBytes += item.bytes;

  std::atomic<size_t> next{0};
  std::atomic<uint64_t> audioMicros{0};
  std::mutex lock;
  std::condition_variable changed;
  size_t finished = 0;
  uint64_t bytesFinished = 0;

  const auto work = [&] {
    // Interrupts are taken by the main thread, whose handler removes every unfinished output.
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, sig);
    // A signal mask belongs to one thread, so setting it inside the worker leaves the main thread
    // able to take the signals.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // fetch_add hands each index to one worker; when the list is used up, a worker draws an index
    // past the end and stops.
    for (size_t i; (i = next.fetch_add(1)) < items.size();) {
      const Item& item = items[i];
      std::string error = item.error;
      if (error.empty() && o.skipExisting && NewerThan(item.output, item.input)) {
        done[i] = Done::kSkipped;
      } else if (error.empty() && MakeParents(item.output, &error)) {
        Options one = o;
        one.inputs.clear();
        one.input = item.input;
        one.output = item.output;
        one.quiet = true;  // the batch has its own progress line
        one.showProgress = false;
        outcomes[i] = ConvertFile(one, &audioMicros, true);
        done[i] = outcomes[i].exit == kExitOk ? Done::kConverted : Done::kFailed;
      }
      // ConvertFile reports its own failures, so `error` holds only what Plan or MakeParents found
      // and no failure is printed twice.
      if (!error.empty()) Say("rawconv: " + item.input + ": " + error);
      std::lock_guard<std::mutex> hold(lock);
      ++finished;
      bytesFinished += item.bytes;
      changed.notify_all();
    }
  };

  ProgressLine progress(!o.quiet && (o.showProgress || ::isatty(2)));
  std::vector<std::thread> threads;
  for (uint32_t t = 0; t < jobs; ++t) threads.emplace_back(work);
  {
    std::unique_lock<std::mutex> hold(lock);
    // The first pass draws at once; later ones wait for a finished file or 250 ms, which keeps the
    // audio time moving during a long file. A notification missed while drawing costs at most that
    // wait.
    for (bool first = true; finished < items.size() || first; first = false) {
      if (!first) changed.wait_for(hold, std::chrono::milliseconds(250));
      // Weighed by size: with files of 10, 10, 10 and 70 MB, the three small ones give 0.3, not
      // 0.75.
      const double fraction = totalBytes ? double(bytesFinished) / double(totalBytes) : double(finished) / double(items.size());
      const std::string files = std::to_string(finished) + "/" + std::to_string(items.size()) + " files";
      const double audio = double(audioMicros.load()) / 1e6;
      // Drawing happens without the lock, so a slow terminal does not hold up workers that want to
      // report.
      hold.unlock();
      progress.Show(files, fraction, audio);
      hold.lock();
    }
  }
  for (std::thread& t : threads) t.join();
  const double elapsed = progress.Elapsed();

  size_t converted = 0, skipped = 0, failed = 0;
  uint64_t frames = 0;
  double audio = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    converted += done[i] == Done::kConverted;
    skipped += done[i] == Done::kSkipped;
    failed += done[i] == Done::kFailed;
    // A file that could not be opened has had no rate set to divide by.
    if (done[i] != Done::kConverted) continue;
    frames += outcomes[i].framesIn;
    audio += double(outcomes[i].framesIn) / outcomes[i].rate;
  }
  if (!o.quiet) {
    char line[256];
    std::snprintf(line, sizeof line, "rawconv: %zu files (%zu converted, %zu skipped, %zu failed), %s frames, "
                  "%.1f s of audio in %.2f s, %.1fx real time", items.size(), converted, skipped, failed,
                  Thousands(frames).c_str(), audio, elapsed, elapsed > 0 ? audio / elapsed : 0.0);
    Say(line);
  }
  return failed ? kExitFile : kExitOk;
}

}  // namespace rawconv
