#include "tools/rawconv/options.h"

#include "tools/rawconv/audio_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "engine/conv.h"
#include "tools/rawconv/modes.h"

namespace rawconv {
namespace {

bool ParseUnsigned(const char* text, uint32_t lo, uint32_t hi, uint32_t* out) {
  if (!text || !*text || *text == '-' || *text == '+') return false;
  errno = 0;
  char* end = nullptr;
  unsigned long v = std::strtoul(text, &end, 10);
  if (errno || *end || v < lo || v > hi) return false;
  *out = uint32_t(v);
  return true;
}

}  // namespace

const char kUsage[] =
    "usage: rawconv [options] INPUT OUTPUT\n"
    "       rawconv -i INPUT\n"
    "Converts an audio file's sample rate, sample width and channel layout.\n"
    "\n"
    "Files: WAV (RF64 beyond 4 GiB, written when the data needs it), FLAC, AIFF,\n"
    "AIFF-C, CAF and Wave64. The input's container is recognised by its contents; the output's\n"
    "by its extension (.wav .flac .aiff .aif .aifc .caf .w64; WAV for any other) or by -t.\n"
    "A '-' reads a WAV stream from standard input or writes one to standard output (-v then\n"
    "writes to standard error, where progress and errors always go).\n"
    "\n"
    "  -r, --rate HZ        output sample rate, 48000 or 48k (default: the input's)\n"
    "  -b, --bits N         output width 8, 16, 20, 24 or 32 (default: the input's)\n"
    "  -f, --float          32-bit float output\n"
    "  -c, --channels N     output channels 1..8 (default: the input's)\n"
    "  -m, --mask MASK      output speaker mask, in hex or by layout name such as 5.1\n"
    "                       (default: the input's mask when the count stays, else the\n"
    "                       standard layout of the count)\n"
    "      --mode MODE      mixing mode by name or number (default auto; listed below)\n"
    "      --quality N      resampler quality (1: the long filter)\n"
    "      --dither         dither 8- and 16-bit output\n"
    "      --shape 1|2      noise shaping with the first or second filter\n"
    "      --level P        level preset (default 1)\n"
    "      --block FRAMES   frames per block handed to the engine (default 4096)\n"
    "      --no-flush       do not signal the end of the input\n"
    "      --kernel NAME    force a routine table: x87, sse, avx or avx512 (default: the processor test decides)\n"
    "  -t, --type TYPE      the output's container: wav, flac, aiff, aifc, caf or w64\n"
    "      --host LIBRARY   convert through the plug-in library exactly as an audio host does\n"
    "  -i, --info           print the input's container and format and exit\n"
    "  -S, --show-progress  progress even when stderr is not a terminal\n"
    "  -q, --quiet          no progress display\n"
    "  -v, --verbose        say which routine table converts\n"
    "  -h, --help           this text\n"
    "      --version        the version\n"
    "\n"
    "Nothing is dithered or noise-shaped unless asked. The end of the input is signalled to the\n"
    "engine (unless --no-flush), so the frames that its filters hold back are written too.\n"
    "Layout names: mono stereo 2.1 3.0 3.1 quad 4.0 4.1 5.0 5.1 6.0 6.1 7.0 7.1.\n"
    "Only WAV keeps 20 valid bits (the others store them as 24-bit samples) and any speaker\n"
    "mask: FLAC's channels are in FLAC's order for their count, AIFF's, CAF's and Wave64's in\n"
    "the standard layout of the count. What a container cannot hold (float or more than 24 bits\n"
    "in FLAC, float in AIFF, another mask, more than 4 GiB in AIFF) is refused before any work.\n"
    "A file whose data is cut short converts what it holds, with a warning.\n"
    "Exit status: 0 done, 1 bad command line, 2 file or processing error, 3 format pair refused.\n"
    "An unfinished output is removed, also when rawconv is interrupted (SIGINT, SIGTERM, SIGHUP).\n";

bool ParseRate(const std::string& text, uint32_t* hz) {
  if (text.empty()) return false;
  const bool kilo = text.back() == 'k' || text.back() == 'K';
  std::string number = kilo ? text.substr(0, text.size() - 1) : text;
  if (!kilo) return ParseUnsigned(number.c_str(), 1, 0xFFFFFFFFu, hz);
  // Kilohertz with up to three decimals, in integers so that 44.1k is exactly 44100.
  size_t dot = number.find('.');
  std::string whole = number.substr(0, dot), frac = dot == std::string::npos ? "" : number.substr(dot + 1);
  if (frac.size() > 3 || whole.empty()) return false;
  uint32_t w = 0, f = 0;
  if (!ParseUnsigned(whole.c_str(), 0, 4294967, &w)) return false;
  if (!frac.empty() && !ParseUnsigned(frac.c_str(), 0, 999, &f)) return false;
  while (frac.size() < 3) frac += '0', f *= 10;
  uint64_t v = uint64_t(w) * 1000 + f;
  if (v == 0 || v > 0xFFFFFFFFu) return false;
  *hz = uint32_t(v);
  return true;
}

bool ParseMask(const std::string& text, uint32_t* mask) {
  uint32_t m;
  const char *name, *alias;
  for (uint32_t k = 0; ConvLayout(k, &m, &name, &alias) == kConvOk; ++k) {
    if (text == name || (alias && text == alias)) return *mask = m, true;
  }
  const char* digits = text.c_str();
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) digits += 2;
  if (!*digits || std::strspn(digits, "0123456789abcdefABCDEF") != std::strlen(digits)) return false;
  if (std::strlen(digits) > 8) return false;
  *mask = uint32_t(std::strtoul(digits, nullptr, 16));
  return true;
}

const char* LayoutName(uint32_t mask) {
  uint32_t m;
  const char *name, *alias;
  for (uint32_t k = 0; ConvLayout(k, &m, &name, &alias) == kConvOk; ++k) {
    if (m == mask) return name;
  }
  return "";
}

bool ParseOptions(int argc, char** argv, Options* o, std::string* error) {
  auto value = [&](int& i, const char* name) -> const char* {
    if (i + 1 >= argc) {
      *error = std::string("option ") + name + " needs a value";
      return nullptr;
    }
    return argv[++i];
  };
  auto bad = [&](const char* name, const char* v) {
    *error = std::string("bad value for ") + name + ": '" + v + "'";
    return false;
  };
  bool positionalOnly = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const char* v = nullptr;
    uint32_t n = 0;
    if (positionalOnly || a.empty() || a[0] != '-' || a == "-") {
      if (o->input.empty()) o->input = a;
      else if (o->output.empty()) o->output = a;
      else return *error = "too many file names: '" + a + "'", false;
    } else if (a == "--") {
      positionalOnly = true;
    } else if (a == "-r" || a == "--rate") {
      if (!(v = value(i, "--rate"))) return false;
      if (!ParseRate(v, &o->rate)) return bad("--rate", v);
    } else if (a == "-b" || a == "--bits") {
      if (!(v = value(i, "--bits"))) return false;
      if (!ParseUnsigned(v, 8, 32, &n) || (n != 8 && n != 16 && n != 20 && n != 24 && n != 32)) {
        return bad("--bits", v);
      }
      o->bits = uint16_t(n);
    } else if (a == "-f" || a == "--float") {
      o->isFloat = true;
    } else if (a == "-c" || a == "--channels") {
      if (!(v = value(i, "--channels"))) return false;
      if (!ParseUnsigned(v, 1, 8, &n)) return bad("--channels", v);
      o->channels = uint16_t(n);
    } else if (a == "-m" || a == "--mask") {
      if (!(v = value(i, "--mask"))) return false;
      if (!ParseMask(v, &o->mask)) return bad("--mask", v);
      o->maskGiven = true;
    } else if (a == "--mode") {
      if (!(v = value(i, "--mode"))) return false;
      if (!ParseMode(v, &o->mode)) return bad("--mode", v);
    } else if (a == "--quality") {
      if (!(v = value(i, "--quality"))) return false;
      if (!ParseUnsigned(v, 0, 0xFFFFFFFFu, &o->quality)) return bad("--quality", v);
    } else if (a == "--dither") {
      o->dither = true;
    } else if (a == "--shape") {
      if (!(v = value(i, "--shape"))) return false;
      if (!ParseUnsigned(v, 1, 2, &o->shape)) return bad("--shape", v);
    } else if (a == "--level") {
      if (!(v = value(i, "--level"))) return false;
      if (!ParseUnsigned(v, 0, 0xFFFFFFFFu, &o->level)) return bad("--level", v);
    } else if (a == "--block") {
      if (!(v = value(i, "--block"))) return false;
      if (!ParseUnsigned(v, 1, 1u << 20, &o->block)) return bad("--block", v);
    } else if (a == "--no-flush") {
      o->flush = false;
    } else if (a == "--kernel") {
      if (!(v = value(i, "--kernel"))) return false;
      o->kernel = v;
    } else if (a == "-t" || a == "--type") {
      if (!(v = value(i, "--type"))) return false;
      Container c;
      if (!ParseContainer(v, &c)) return bad("--type", v);
      o->type = v;
    } else if (a == "--host") {
      if (!(v = value(i, "--host"))) return false;
      o->host = v;
    } else if (a == "-i" || a == "--info") {
      o->info = true;
    } else if (a == "-S" || a == "--show-progress") {
      o->showProgress = true;
    } else if (a == "-q" || a == "--quiet") {
      o->quiet = true;
    } else if (a == "-v" || a == "--verbose") {
      o->verbose = true;
    } else if (a == "-h" || a == "--help") {
      o->help = true;
    } else if (a == "--version") {
      o->version = true;
    } else {
      return *error = "unknown option '" + a + "'", false;
    }
  }
  if (o->help || o->version) return true;
  if (o->input.empty()) return *error = "no input file", false;
  if (o->info) return true;
  if (o->output.empty()) return *error = "no output file", false;
  if (o->isFloat && o->bits && o->bits != 32) return *error = "--float needs 32 bits", false;
  return true;
}

}  // namespace rawconv
