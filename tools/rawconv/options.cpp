/*
 * Turns the command line into an Options, or into one message saying what is wrong with it.
 * ParseOptions walks the arguments once, storing checked values and collecting file names. Only
 * after the walk does it decide what the names mean, because -o or -i may follow them. Checks that
 * need the output container, such as the range of --compression, are left to the caller.
 * ParseUnsigned is the common gate for whole numbers, and ParseRate builds on it for hertz and
 * kilohertz.
 */
#include "tools/rawconv/options.h"

#include "tools/rawconv/audio_file.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/conv.h"
#include "frontend/names.h"

namespace rawconv {
namespace {

// Accepts a whole decimal number within lo..hi, both included, and leaves *out untouched on
// failure.
bool ParseUnsigned(const char* text, uint32_t lo, uint32_t hi, uint32_t* out) {
  // strtoul takes a minus sign and wraps the value round, so signs are refused here.
  if (!text || !*text || *text == '-' || *text == '+') return false;
  // strtoul sets errno on overflow but never clears it, so an old error would otherwise count
  // against this number.
  errno = 0;
  char* end = nullptr;
  unsigned long v = std::strtoul(text, &end, 10);
  // *end is nonzero when text follows the digits, as in "48x".
  if (errno || *end || v < lo || v > hi) return false;
  *out = uint32_t(v);
  return true;
}

}  // namespace

// The ranges and defaults are written out by hand here and again in the messages of ParseOptions,
// so a changed limit such as kMaxJobs or kMaxLevel needs all of them updated. The list of modes is
// not part of this text; main prints ModeHelp() after it.
const char kUsage[] =
    "usage: rawconv [options] INPUT OUTPUT\n"
    "       rawconv [options] INPUT... -o FOLDER\n"
    "       rawconv -i INPUT...\n"
    "Converts an audio file's sample rate, sample width and channel layout.\n"
    "\n"
    "Files: WAV (RF64 beyond 4 GiB, written when the data needs it), FLAC, AIFF,\n"
    "AIFF-C, CAF, Wave64, MP3, Ogg Vorbis and Ogg Opus; u-law, A-law and ADPCM WAV are read.\n"
    "The input's container is recognised by its contents; the output's by its extension\n"
    "(.wav .flac .aiff .aif .aifc .caf .w64 .mp3 .ogg .oga .opus; WAV for a name without one)\n"
    "or by -t. Tags and WAV markers are carried over; -i lists them.\n"
    "A '-' reads a WAV stream from standard input or writes one to standard output (-v then\n"
    "writes to standard error, where progress and errors always go).\n"
    "\n"
    "  -r, --rate HZ        output sample rate, 48000 or 48k (default: the input's)\n"
    "  -b, --bits N         output width 8, 16, 20, 24 or 32, or 64 (float) (default: the input's)\n"
    "  -f, --float          32-bit float output\n"
    "  -c, --channels N     output channels 1..8 (default: the input's)\n"
    "  -m, --mask MASK      output speaker mask, in hex or by layout name such as 5.1\n"
    "                       (default: the input's mask when the count stays, else the\n"
    "                       standard layout of the count)\n"
    "      --mode MODE      mixing mode by name or number (default auto; listed below)\n"
    "      --quality Q      resampler filter: normal (0, the default) or high (1, the long one)\n"
    "      --dither [light] triangular dither of one step on 8-, 16- and 20-bit output;\n"
    "                       light: the quarter-step form that the plug-in's hosts may set\n"
    "      --shape 1|2      noise shaping with the first or second filter\n"
    "      --level 1-6      level: 1 keeps unit gain and limits only where a mix calls for it\n"
    "                       (the default); 2 to 6 lower the input to 0.8, 0.65, 0.6, 0.55\n"
    "                       and 0.5 and always limit, so that nothing clips\n"
    "      --block FRAMES   frames per block handed to the engine, 1-1048576 (default 4096)\n"
    "      --no-flush       do not signal the end of the input\n"
    "      --kernel NAME    force a routine table: x87, sse, avx or avx512 (default: the processor test decides)\n"
    "  -t, --type TYPE      the output's container: wav, flac, aiff, aifc, caf, w64, mp3,\n"
    "                       vorbis (ogg) or opus\n"
    "  -C, --compression N  the encoder's quality: MP3 kbit/s (32-320), Vorbis quality\n"
    "                       (-1-10), Opus kbit/s a channel (6-256), FLAC level (0-8)\n"
    "      --host LIBRARY   convert through the plug-in library exactly as an audio host does\n"
    "  -i, --info           print the input's container and format and exit\n"
    "  -o, --output-dir DIR convert every INPUT into the folder DIR, under its own name with\n"
    "                       the extension of -t (default: the input's)\n"
    "  -R, --recursive      a folder given as INPUT converts its tree, mirrored under DIR\n"
    "  -j, --jobs N         files converted at once, 1-64 (default: the processor count)\n"
    "      --skip-existing  keep an output that is newer than its input\n"
    "  -S, --show-progress  progress even when stderr is not a terminal\n"
    "  -q, --quiet          no progress display (and with -o no summary)\n"
    "  -v, --verbose        describe both files (peak, samples clipped) and the routine table\n"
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
    "Samples clipped at the output's full scale are counted and warned about (-v: always).\n"
    "With -o, a file that fails is named on one line and the others go on; a summary follows.\n"
    "Exit status: 0 done, 1 bad command line, 2 file or processing error (with -o: any file\n"
    "failed), 3 format pair refused.\n"
    "An unfinished output is removed, also when rawconv is interrupted (SIGINT, SIGTERM, SIGHUP).\n";

// Reads plain hertz, or kilohertz with a k or K at the end. Without the suffix no decimals are
// taken, so "44.1" fails while "44.1k" is 44100.
bool ParseRate(const std::string& text, uint32_t* hz) {
  if (text.empty()) return false;
  const bool kilo = text.back() == 'k' || text.back() == 'K';
  std::string number = kilo ? text.substr(0, text.size() - 1) : text;
  if (!kilo) return ParseUnsigned(number.c_str(), 1, 0xFFFFFFFFu, hz);
  // Kilohertz with up to three decimals, in integers so that 44.1k is exactly 44100.
  size_t dot = number.find('.');
  std::string whole = number.substr(0, dot), frac = dot == std::string::npos ? "" : number.substr(dot + 1);
  // A fourth decimal would be a fraction of a hertz. The whole part is required, so "0.5k" is
  // accepted and ".5k" is not.
  if (frac.size() > 3 || whole.empty()) return false;
  uint32_t w = 0, f = 0;
  // 4294967 is the largest whole number of kilohertz that fits 32 bits; the decimals may still
  // pass the limit and are checked with the sum.
  if (!ParseUnsigned(whole.c_str(), 0, 4294967, &w)) return false;
  if (!frac.empty() && !ParseUnsigned(frac.c_str(), 0, 999, &f)) return false;
  while (frac.size() < 3) frac += '0', f *= 10;
  // `f` has been scaled to thousandths by now. For 44.1k it is read as 1 and padded twice to 100,
  // giving 44000 + 100; for 44.05k it is read as 5 and padded once to 50, giving 44050.
  uint64_t v = uint64_t(w) * 1000 + f;
  // Zero has to be caught here, since both parts may be 0 on their own. At the top, 4294967.295k
  // just fits and 4294967.296k does not.
  if (v == 0 || v > 0xFFFFFFFFu) return false;
  *hz = uint32_t(v);
  return true;
}

// Writes straight into *o as it goes and stops at the first error, so after a false return *o may
// be partly filled and *error holds the reason. On success only one of two shapes is filled:
// `inputs` for several files or a folder, or `input` with `output`.
bool ParseOptions(int argc, char** argv, Options* o, std::string* error) {
  auto value = [&](int& i, const char* name) -> const char* {
    if (i + 1 >= argc) {
      *error = std::string("option ") + name + " needs a value";
      return nullptr;
    }
    // Moves the caller's index past the value, so the loop does not read it as an option. A
    // leading dash is not looked at, which lets "-C -1" through.
    return argv[++i];
  };
  // The message names the values that the option takes.
  auto bad = [&](const char* name, const char* v, const char* range) {
    *error = std::string("bad value for ") + name + ": '" + v + "' (" + range + ")";
    // Gives false so that a caller can set the message and return in one statement.
    return false;
  };
  std::vector<std::string> files;
  bool positionalOnly = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const char* v = nullptr;
    uint32_t n = 0;
    // The test for an empty argument must come before a[0]. A lone "-" is a file name, meaning a
    // standard stream, and after "--" even names that begin with a dash are files.
    if (positionalOnly || a.empty() || a[0] != '-' || a == "-") {
      files.push_back(a);
    } else if (a == "--") {
      positionalOnly = true;
    } else if (a == "-r" || a == "--rate") {
      if (!(v = value(i, "--rate"))) return false;
      if (!ParseRate(v, &o->rate)) return bad("--rate", v, "1 to 4294967295 Hz, as 48000, 48k or 44.1k");
    } else if (a == "-b" || a == "--bits") {
      if (!(v = value(i, "--bits"))) return false;
      // The range alone would let widths such as 12 through, so the accepted ones are listed as
      // well.
      if (!ParseUnsigned(v, 8, 64, &n) || (n != 8 && n != 16 && n != 20 && n != 24 && n != 32 && n != 64)) {
        return bad("--bits", v, "8, 16, 20, 24, 32 or 64");
      }
      // `bits` is not set for 64, so the check of --float against the width at the end does not
      // refuse it; the engine still works with 32-bit float.
      if (n == 64) o->isFloat = o->wideFloat = true;  // the engine's float samples, widened exactly
      else o->bits = uint16_t(n);
    } else if (a == "-f" || a == "--float") {
      o->isFloat = true;
    } else if (a == "-c" || a == "--channels") {
      if (!(v = value(i, "--channels"))) return false;
      if (!ParseUnsigned(v, 1, 8, &n)) return bad("--channels", v, "1-8");
      o->channels = uint16_t(n);
    } else if (a == "-m" || a == "--mask") {
      if (!(v = value(i, "--mask"))) return false;
      if (!ParseMask(v, &o->mask)) return bad("--mask", v, "hex such as 0x3F, or a layout name: rawconv --help");
      o->maskGiven = true;
    } else if (a == "--mode") {
      if (!(v = value(i, "--mode"))) return false;
      // Every mode the engine has is named, so a number without a name is none of them.
      if (!ParseMode(v, &o->mode) || !*ModeName(o->mode)) {
        // The comma operator stores the message and then yields false as the result; the returns
        // below use the same form.
        return *error = std::string("unknown mode ") + v + " (0-11, 64-72 or a name: rawconv --help)", false;
      }
    } else if (a == "--quality") {
      if (!(v = value(i, "--quality"))) return false;
      if (!ParseQuality(v, &o->quality)) return bad("--quality", v, "normal or high, 0 or 1");
    } else if (a == "--dither" || a == "--dither=light" || a == "--dither=triangular") {
      // The form is optional, so only the two words are taken as its value.
      std::string form = a.size() > 9 ? a.substr(9) : "";
      // The next argument is consumed only when it is exactly one of the two words. In "--dither
      // in.wav out.wav" both names stay files, but a file called light would need to be written as
      // ./light.
      if (form.empty() && i + 1 < argc && (std::strcmp(argv[i + 1], "light") == 0 ||
                                           std::strcmp(argv[i + 1], "triangular") == 0)) {
        form = argv[++i];
      }
      // A bare --dither leaves `form` empty and so gets the triangular form.
      o->dither = form == "light" ? kDitherLight : kDitherTriangular;
    } else if (a == "--shape") {
      if (!(v = value(i, "--shape"))) return false;
      if (!ParseUnsigned(v, 1, 2, &o->shape)) return bad("--shape", v, "1 or 2");
    } else if (a == "--level") {
      if (!(v = value(i, "--level"))) return false;
      if (!ParseUnsigned(v, 1, kMaxLevel, &o->level)) return bad("--level", v, "1-6: rawconv --help");
    } else if (a == "--block") {
      if (!(v = value(i, "--block"))) return false;
      // 1u << 20 is the 1048576 of the message.
      if (!ParseUnsigned(v, 1, 1u << 20, &o->block)) return bad("--block", v, "1-1048576");
    } else if (a == "--no-flush") {
      o->flush = false;
    } else if (a == "--kernel") {
      if (!(v = value(i, "--kernel"))) return false;
      o->kernel = v;
      if (o->kernel != "x87" && o->kernel != "sse" && o->kernel != "avx" && o->kernel != "avx512") {
        return *error = "unknown kernel '" + o->kernel + "' (x87, sse, avx or avx512)", false;
      }
    } else if (a == "-t" || a == "--type") {
      if (!(v = value(i, "--type"))) return false;
      Container c;
      // Parsed only to reject an unknown name early; the text itself is stored, and the container
      // is worked out from it later together with the output's name.
      if (!ParseContainer(v, &c)) return bad("--type", v, ("known: " + KnownTypes()).c_str());
      o->type = v;
    } else if (a == "-C" || a == "--compression") {
      if (!(v = value(i, "--compression"))) return false;
      char* end = nullptr;
      o->compression = std::strtod(v, &end);
      // strtod also reads "inf" and "nan", so a finite value is demanded. The range cannot be
      // checked yet, because the output's name may still follow and decide the encoder.
      if (!*v || *end || !std::isfinite(o->compression)) return bad("--compression", v, "a number: its range depends on the encoder");
      o->compressionGiven = true;
    } else if (a == "--host") {
      if (!(v = value(i, "--host"))) return false;
      o->host = v;
    } else if (a == "-o" || a == "--output-dir") {
      if (!(v = value(i, "--output-dir"))) return false;
      // An empty folder name would look the same as no -o at all in the tests after the loop.
      if (!*v) return bad("--output-dir", v, "a folder");
      o->outputDir = v;
    } else if (a == "-R" || a == "--recursive") {
      o->recursive = true;
    } else if (a == "-j" || a == "--jobs") {
      if (!(v = value(i, "--jobs"))) return false;
      if (!ParseUnsigned(v, 1, kMaxJobs, &o->jobs)) return bad("--jobs", v, "1-64");
    } else if (a == "--skip-existing") {
      o->skipExisting = true;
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
  // Help and version need no files, so they return before the names are checked. A bad option
  // elsewhere on the line has already failed by then.
  if (o->help || o->version) return true;
  if (files.empty()) return *error = "no input file", false;
  // With -o even a single name goes into `inputs`, so code that handles a folder has one place to
  // look. A single name with -i goes to `input` instead.
  if (!o->outputDir.empty() || (o->info && files.size() > 1)) {
    o->inputs = files;
  } else if (files.size() > 2) {
    return *error = "too many file names: '" + files[2] + "' (several inputs need -o FOLDER)", false;
  } else {
    o->input = files[0];
    // With one name `output` stays empty, which is refused below unless -i is set.
    if (files.size() == 2) o->output = files[1];
  }
  // Nothing is written with -i, so the output's name and format are not checked.
  if (o->info) return true;
  if (o->outputDir.empty() && o->output.empty()) return *error = "no output file", false;
  // Zero means no width was given, so -f passes alone or with -b 32, while -f with -b 16 is
  // refused. This waits until the end because the two may come in either order.
  if (o->isFloat && o->bits && o->bits != 32) return *error = "--float needs 32 bits", false;
  return true;
}

}  // namespace rawconv
