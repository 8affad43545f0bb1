// fuzz_seeds FOLDER: writes the seed corpora of the fuzz targets into FOLDER/wav, FOLDER/engine,
// FOLDER/plugin, FOLDER/registry and FOLDER/nls. Every seed is made here, from numbers and short
// texts: small WAV files of each sample format and header form, RIFF and RF64 (and the damaged
// forms a reader meets), call sequences in the byte language of engine_fuzz.cpp and
// plugin_fuzz.cpp that reach each stage and each way out, settings stores in their text form and
// language tables, whole and damaged.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

void Put(Bytes* b, uint32_t v, int n) {
  for (int i = 0; i < n; ++i) b->push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Put(Bytes* b, const char* tag) { b->insert(b->end(), tag, tag + 4); }

bool Save(const std::string& folder, const std::string& name, const Bytes& b) {
  std::FILE* f = std::fopen((folder + "/" + name).c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
  return std::fclose(f) == 0 && ok;
}

// ---- WAV files -------------------------------------------------------------------------------

struct Wav {
  uint16_t tag = 1, channels = 2, bits = 16, valid = 16;
  uint32_t rate = 44100, mask = 0, frames = 16;
  bool extensible = false;
  int64_t dataSize = -1;   // the data chunk's declared size; -1: the true one
  uint32_t heldFrames = ~0u;  // frames actually present; ~0: all
  bool junkFirst = false;     // an odd-sized chunk before the format chunk
  bool secondFmt = false;     // a second, plain stereo 16-bit format chunk
};

void FmtChunk(Bytes* b, const Wav& w) {
  const uint16_t frame = static_cast<uint16_t>(w.bits / 8 * w.channels);
  Put(b, "fmt ");
  Put(b, w.extensible ? 40 : 16, 4);
  Put(b, w.extensible ? 0xFFFE : w.tag, 2);
  Put(b, w.channels, 2);
  Put(b, w.rate, 4);
  Put(b, w.rate * frame, 4);
  Put(b, frame, 2);
  Put(b, w.bits, 2);
  if (w.extensible) {
    Put(b, 22, 2);
    Put(b, w.valid, 2);
    Put(b, w.mask, 4);
    Put(b, w.tag, 2);
    const uint8_t tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    b->insert(b->end(), tail, tail + 14);
  }
}

Bytes WavFile(const Wav& w) {
  Bytes b;
  Put(&b, "RIFF");
  Put(&b, 0, 4);  // patched below
  Put(&b, "WAVE");
  if (w.junkFirst) {
    Put(&b, "LIST");
    Put(&b, 3, 4);
    Put(&b, 0x4F464E49, 3);
    b.push_back(0);  // the pad byte of an odd chunk
  }
  FmtChunk(&b, w);
  if (w.secondFmt) {
    Wav plain;
    FmtChunk(&b, plain);
  }
  const uint32_t frameBytes = w.bits / 8u * w.channels;
  const uint32_t held = w.heldFrames == ~0u ? w.frames : w.heldFrames;
  Put(&b, "data");
  Put(&b, w.dataSize < 0 ? w.frames * frameBytes : static_cast<uint32_t>(w.dataSize), 4);
  uint32_t x = 12345;
  for (uint32_t i = 0; i < held * frameBytes; ++i) b.push_back(static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 24));
  const uint32_t riff = static_cast<uint32_t>(b.size() - 8);
  for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<uint8_t>(riff >> (8 * i));
  return b;
}

// The 64-bit form: sizes 0xFFFFFFFF in the RIFF and data headers, the true ones in a ds64 chunk.
Bytes Rf64File() {
  const Wav w;
  const uint32_t dataBytes = w.frames * 4;
  Bytes b;
  Put(&b, "RF64");
  Put(&b, 0xFFFFFFFF, 4);
  Put(&b, "WAVE");
  Put(&b, "ds64");
  Put(&b, 28, 4);
  Put(&b, 4 + 36 + 24 + 8 + dataBytes, 4), Put(&b, 0, 4);  // RIFF size, 64 bits
  Put(&b, dataBytes, 4), Put(&b, 0, 4);                    // data size
  Put(&b, w.frames, 4), Put(&b, 0, 4);                     // sample count
  Put(&b, 0, 4);                                           // no table
  FmtChunk(&b, w);
  Put(&b, "data");
  Put(&b, 0xFFFFFFFF, 4);
  for (uint32_t i = 0; i < dataBytes; ++i) b.push_back(static_cast<uint8_t>(i * 29));
  return b;
}

std::vector<std::pair<std::string, Bytes>> WavSeeds() {
  std::vector<std::pair<std::string, Bytes>> s;
  auto add = [&](const char* name, Wav w) { s.emplace_back(name, WavFile(w)); };
  Wav w;
  add("pcm16-stereo", w);
  w = Wav{}, w.channels = 1, w.bits = w.valid = 8, w.rate = 8000;
  add("pcm8-mono", w);
  w = Wav{}, w.bits = w.valid = 24, w.rate = 96000;
  add("pcm24-stereo", w);
  w = Wav{}, w.bits = w.valid = 32;
  add("pcm32-stereo", w);
  w = Wav{}, w.tag = 3, w.bits = w.valid = 32, w.channels = 1;
  add("float-mono", w);
  w = Wav{}, w.extensible = true, w.bits = 24, w.valid = 20, w.mask = 0x3;
  add("ext-20in24", w);
  w = Wav{}, w.extensible = true, w.channels = 6, w.mask = 0x3F, w.rate = 48000;
  add("ext-5.1", w);
  w = Wav{}, w.extensible = true, w.tag = 3, w.bits = w.valid = 32, w.channels = 8, w.mask = 0x63F;
  add("ext-float-7.1", w);
  w = Wav{}, w.dataSize = 0;
  add("streamed-size-0", w);
  w = Wav{}, w.dataSize = 0xFFFFFFFF;
  add("streamed-size-max", w);
  w = Wav{}, w.frames = 2, w.heldFrames = 1;
  add("data-cut-short", w);
  w = Wav{}, w.junkFirst = true, w.frames = 3;
  add("odd-chunk-first", w);
  w = Wav{}, w.extensible = true, w.channels = 6, w.mask = 0x3F, w.secondFmt = true;
  add("two-format-chunks", w);
  w = Wav{}, w.frames = 0;
  add("no-frames", w);
  s.emplace_back("not-riff", Bytes{'R', 'I', 'F', 'X', 4, 0, 0, 0, 'W', 'A', 'V', 'E'});
  s.emplace_back("rf64", Rf64File());
  return s;
}

// ---- Engine call sequences (engine_fuzz.cpp) ---------------------------------------------------

// Format: tag (0 PCM, 1 float, 2 extensible), channels, bits index (8, 16, 20, 24, 32), rate index
// (0 8 kHz, 5 44.1, 6 48, 8 96, 12 768 kHz), mask index (0 default, 6 5.1, 8 7.1).
Bytes Fmt(uint8_t tag, uint8_t channels, uint8_t bits, uint8_t rate, uint8_t mask) {
  return {tag, channels, bits, rate, mask};
}

Bytes Engine(const Bytes& in, const Bytes& out, uint8_t mode, uint8_t quality, uint8_t flags, uint8_t preset,
             uint8_t table, uint8_t failOpen, const Bytes& ops) {
  Bytes b = in;
  b.insert(b.end(), out.begin(), out.end());
  b.insert(b.end(), {mode, quality, flags, preset, table, failOpen});
  b.insert(b.end(), ops.begin(), ops.end());
  return b;
}

// Ops: feed (0, frames, how: arrays | mark << 2 | end << 3, kind, seed), read (1, how), reset (2),
// fail (3, nth), delay (4), null arguments (5), an oversized block (6).
Bytes Feed(uint16_t frames, uint8_t how, uint8_t kind) {
  return {0, static_cast<uint8_t>(frames), static_cast<uint8_t>(frames >> 8), how, kind, 7};
}
Bytes Ops(std::initializer_list<Bytes> parts) {
  Bytes b;
  for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
  return b;
}
const Bytes kRead = {1, 0}, kReadHalf = {1, 1}, kReadOne = {1, 2}, kReset = {2}, kDelay = {4};

std::vector<std::pair<std::string, Bytes>> EngineSeeds() {
  const Bytes stereo16 = Fmt(0, 2, 1, 5, 0), stereo24 = Fmt(0, 2, 3, 5, 0);
  const Bytes stream = Ops({Feed(1000, 1, 1), kRead, Feed(300, 1 | 4, 2), kReadHalf, kReadOne, kRead,
                           Feed(200, 1 | 8, 1), kRead, kDelay});
  return {
      {"widths", Engine(stereo16, stereo24, 0, 0, 0, 1, 0, 0, stream)},
      {"downmix-limiter", Engine(Fmt(2, 6, 1, 6, 6), Fmt(0, 2, 1, 6, 0), 0, 0, 0, 1, 2, 0, stream)},
      {"resample-up", Engine(Fmt(0, 2, 1, 6, 0), Fmt(1, 2, 4, 8, 0), 0, 0, 0, 1, 3, 0,
                             Ops({Feed(700, 1, 1), {3, 2}, kRead, Feed(700, 1, 3), {3, 1}, kRead,
                                  Feed(0, 8, 0), kRead}))},
      {"resample-down-x87", Engine(Fmt(0, 1, 0, 8, 0), Fmt(0, 1, 3, 6, 0), 0, 1, 0, 1, 1, 0, stream)},
      {"dither-shape-preset", Engine(Fmt(1, 2, 4, 6, 0), Fmt(0, 2, 0, 8, 0), 0, 0, 3, 3, 0, 0, stream)},
      {"pick", Engine(Fmt(2, 8, 4, 6, 8), Fmt(0, 1, 1, 6, 0), 66, 0, 0, 1, 2, 3, stream)},
      {"fixed-mix", Engine(Fmt(2, 6, 1, 5, 6), Fmt(0, 2, 1, 5, 0), 5, 0, 0, 1, 0, 0,
                           Ops({Feed(600, 1, 4), kRead, kReset, Feed(600, 2, 2), kReadOne, kRead, {5}, {6}}))},
      {"refused", Engine(Fmt(0, 9, 1, 5, 0), stereo16, 0, 0, 0, 1, 0, 0, stream)},
  };
}

// ---- Plug-in call sequences (plugin_fuzz.cpp) --------------------------------------------------

// Steps: plug-in call (0, interface, slot, args.., primary?), create (1, in, out, how), converter
// call (2, index, op, ..), error call (3, index, op), host context (4, how, grant), failure (5, ..).
// Formats: rate index (3 44.1 kHz, 4 48), bits index (1 16), channels + 1, mask index (5 5.1).
Bytes PluginFmt(uint8_t rate, uint8_t bits, uint8_t channels, uint8_t mask) {
  return {rate, bits, static_cast<uint8_t>(channels + 1), mask};
}
Bytes Create(const Bytes& in, const Bytes& out, uint8_t how) {
  Bytes b = {1};
  b.insert(b.end(), in.begin(), in.end());
  b.insert(b.end(), out.begin(), out.end());
  b.push_back(how);
  return b;
}
Bytes Process(uint8_t conv, uint16_t bytes) {
  Bytes b = {2, conv, 3, static_cast<uint8_t>(bytes), static_cast<uint8_t>(bytes >> 8)};
  for (uint16_t i = 0; i < bytes; ++i) b.push_back(static_cast<uint8_t>(i * 37));
  b.push_back(0);
  return b;
}

std::vector<std::pair<std::string, Bytes>> PluginSeeds() {
  const Bytes context = {4, 0, 1};  // every service given, capability 1 granted
  const Bytes stereo44 = PluginFmt(3, 1, 2, 0), stereo48 = PluginFmt(4, 1, 2, 0), six44 = PluginFmt(3, 1, 6, 5);
  return {
      {"convert-and-release", Ops({context, Create(stereo44, stereo48, 0), Process(0, 2000), Process(0, 2000),
                                   {2, 0, 2}})},
      {"destroy-then-release", Ops({context, Create(six44, stereo44, 0), Process(0, 1800), {2, 0, 6, 0, 0, 0, 0, 0},
                                    {2, 0, 1}, {2, 0, 2}, {2, 0, 2}})},
      {"references", Ops({{0, 0, 0, 2, 8, 0}, {0, 1, 1, 1}, {0, 2, 3, 1, 2, 3, 4, 1}, Create(stereo44, stereo44, 0),
                          {2, 0, 7, 0}, {2, 0, 0, 7, 8}, {0, 3, 2, 1}, {0, 4, 3, 1}})},
      {"bad-channels", Ops({Create(PluginFmt(3, 1, 0, 0), stereo44, 0), {3, 0, 0, 9, 8}, {3, 0, 3}, {3, 0, 4},
                            {3, 0, 1}, {3, 0, 2}})},
      {"short-memory", Ops({context, {5, 1, 1}, Create(stereo44, stereo48, 0), {5, 0, 3},
                            Create(stereo44, stereo48, 0), Process(0, 2000), {5, 0, 2}, Process(0, 2000)})},
      {"no-context", Ops({{4, 0x40, 1}, Create(six44, stereo44, 0), Process(0, 1200), {0, 0, 6, 1}})},
  };
}

// ---- Settings stores (registry_fuzz.cpp) --------------------------------------------------------

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

std::vector<std::pair<std::string, Bytes>> RegistrySeeds() {
  const std::string header = "rawconv-registry 1\n";
  const std::string store = header +
      "# written by rawconv\n"
      "\n"
      "key \"Software\\Vendor\\Host\"\n"
      "value \"Method\" 4 02000000\n"
      "value \"Quality\" 4 0A000000\n"
      "value \"Label %22 100%25\" 1 4C6162656C00\n"
      "value \"\" 3 -\n"
      "key \"Software\\Vendor\\Host\\Sub%09key\"\n"
      "value \"big\" 4294967295 ff00ff\n"
      "key \"\\Other\\\\Tree\\\"\n";
  return {
      {"store", Text(store)},
      {"header-only", Text(header)},
      {"no-final-line-end", Text(header + "key \"A\"")},
      {"key-twice", Text(header + "key \"A\\B\"\nkey \"a\\b\"\n")},
      {"value-twice", Text(header + "key \"A\"\nvalue \"x\" 1 -\nvalue \"X\" 1 00\n")},
      {"value-without-key", Text(header + "value \"x\" 1 -\n")},
      {"odd-hex", Text(header + "key \"A\"\nvalue \"x\" 1 ABC\n")},
      {"type-too-big", Text(header + "key \"A\"\nvalue \"x\" 4294967296 00\n")},
      {"nul-in-key", Text(header + "key \"A%00B\"\n")},
      {"bad-escape", Text(header + "key \"A%G0\"\n")},
      {"wrong-header", Text("rawconv-registry 2\n")},
  };
}

// ---- Language tables (nls_fuzz.cpp) -------------------------------------------------------------

// The first byte is the length of the code that follows, then the table, in the form the build
// writes: every line followed by NUL, CR and LF, and an empty line between sections.
Bytes Table(const std::string& code, const std::string& table) {
  Bytes b = {static_cast<uint8_t>(code.size())};
  b.insert(b.end(), code.begin(), code.end());
  b.insert(b.end(), table.begin(), table.end());
  return b;
}

std::string Section(const std::string& code, std::initializer_list<const char*> texts) {
  std::string s = "[" + code + "]" + std::string(1, '\0') + "\r\n";
  int n = 0;
  for (const char* t : texts) s += std::to_string(++n) + " " + t + std::string(1, '\0') + "\r\n";
  return s + "\n";
}

std::vector<std::pair<std::string, Bytes>> NlsSeeds() {
  const std::string enu = Section("enu", {"Configure Convertor", "Quality:", "OK", "Cancel"});
  const std::string deu = Section("deu", {"Konverter einrichten", "Qualit\xE4t:", "OK", "Abbrechen"});
  const std::string jpn = Section("jpn", {"\x90\xDD\x92\xE8", "\x95\x69\x8E\xBF:", "OK", "\x83\x4C"});
  return {
      {"table", Table("DEU", enu + deu + jpn)},
      {"english-only", Table("ENU", enu + deu)},
      {"escapes", Table("jpn", jpn + "[ENU]\n1 two\\nlines\\ttab \\\\ end   \n007\n12\tx\n")},
      {"section-ended", Table("DEU", deu + "not an entry\n5 outside\n[deu]\n99999 too big\n2 later\n")},
      {"cut-short", Table("DEU", enu + "[deu]\n1 never ended")},
  };
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seeds FOLDER\n");
    return 1;
  }
  const std::string root = argv[1];
  const std::pair<const char*, std::vector<std::pair<std::string, Bytes>>> corpora[] = {
      {"wav", WavSeeds()},           {"engine", EngineSeeds()}, {"plugin", PluginSeeds()},
      {"registry", RegistrySeeds()}, {"nls", NlsSeeds()}};
  ::mkdir(root.c_str(), 0777);
  for (const auto& corpus : corpora) {
    const std::string folder = root + "/" + corpus.first;
    ::mkdir(folder.c_str(), 0777);
    for (const auto& seed : corpus.second) {
      if (!Save(folder, seed.first, seed.second)) {
        std::perror((folder + "/" + seed.first).c_str());
        return 1;
      }
    }
  }
  return 0;
}
