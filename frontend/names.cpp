/*
 * Turns the text people type for mixing modes, speaker masks and qualities into the engine's
 * numbers, and turns mode numbers and masks back into names. Modes and qualities come from
 * constant tables here, while layouts are walked through ConvLayout until it stops returning
 * kConvOk. The parsers compare names first and write their result only on success, so a caller's
 * default survives a refusal. Nothing here keeps state between calls, so they may come in any
 * order.
 */
#include "frontend/names.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/conv.h"

namespace rawconv {
namespace {

struct Mode {
  const char* name;
  uint32_t number;
  const char* what;
};

// Row order is what ModeAt's index and ModeHelp follow, and it is not the mode number: index 12 is
// "pick-fl", number 64.
constexpr Mode kModes[] = {
    {"auto", 0, "down-mix to fewer channels, steered up-mix to more (the plug-in's choice)"},
    {"route", 1, "copy each speaker that both layouts have; the others stay silent"},
    {"upmix", 2, "steered up-mix: derived speakers follow where the front pair's sound lies"},
    {"upmix-centre", 3, "the same with a louder derived centre"},
    {"matrix", 4, "matrix mix scaled so that no output exceeds the loudest input"},
    {"downmix", 5, "down-mix keeping the main channels at full level, with the peak limiter"},
    {"matrix-centre", 6, "matrix mix with the centre raised where the output has none"},
    {"downmix-alt", 7, "the same as downmix"},
    {"headphones", 8, "virtual surround for headphones"},
    {"headphones-limited", 9, "the same with peak-normalised gains and the peak limiter"},
    {"speakers", 10, "virtual surround for two loudspeakers in front of the listener"},
    {"speakers-limited", 11, "the same with peak-normalised gains and the peak limiter"},
    {"pick-fl", 64, "front left alone to a mono output"},
    {"pick-fr", 65, "front right alone to a mono output"},
    {"pick-fc", 66, "front centre alone to a mono output"},
    {"pick-lfe", 67, "low-frequency effects alone to a mono output"},
    {"pick-bl", 68, "back left alone to a mono output"},
    {"pick-br", 69, "back right alone to a mono output"},
    {"pick-bc", 70, "back centre alone to a mono output"},
    {"pick-sl", 71, "side left alone to a mono output"},
    {"pick-sr", 72, "side right alone to a mono output"},
};

}  // namespace

bool ParseMode(const std::string& text, uint32_t* mode) {
  for (const Mode& m : kModes) {
    if (text == m.name) return *mode = m.number, true;
  }
  // Digits alone may pass, because strtoull would also take leading spaces and a sign, and would
  // wrap "-1" to a huge value.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  // strtoull sets errno on overflow but never clears it, so a stale value would refuse a good
  // number.
  errno = 0;
  const unsigned long long v = std::strtoull(text.c_str(), nullptr, 10);
  // 4294967295 still passes and 4294967296 does not. A number without a name, such as 12, is
  // accepted too, and ModeName then gives "" for it.
  if (errno || v > 0xFFFFFFFFull) return false;
  *mode = static_cast<uint32_t>(v);
  return true;
}

const char* ModeName(uint32_t mode) {
  for (const Mode& m : kModes) {
    if (m.number == mode) return m.name;
  }
  return "";
}

bool ModeAt(uint32_t index, const char** name, uint32_t* mode, const char** what) {
  if (index >= sizeof kModes / sizeof kModes[0]) return false;
  *name = kModes[index].name;
  *mode = kModes[index].number;
  *what = kModes[index].what;
  return true;
}

std::string ModeHelp() {
  std::string text = "Mixing modes (--mode NAME or its number):\n";
  // A longer line would be cut by snprintf and lose its newline, so a description has room for
  // about 130 characters.
  char line[160];
  for (const Mode& m : kModes) {
    std::snprintf(line, sizeof line, "  %-19s %2u  %s\n", m.name, static_cast<unsigned>(m.number), m.what);
    text += line;
  }
  return text;
}

bool ParseMask(const std::string& text, uint32_t* mask) {
  uint32_t m;
  const char *name, *alias;
  for (uint32_t k = 0; ConvLayout(k, &m, &name, &alias) == kConvOk; ++k) {
    if (text == name || (alias && text == alias)) return *mask = m, true;
  }
  const char* digits = text.c_str();
  // A bare "0x" keeps its prefix and fails the digit test below on the x.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) digits += 2;
  if (!*digits || std::strspn(digits, "0123456789abcdefABCDEF") != std::strlen(digits)) return false;
  // Eight hex digits fill 32 bits. Leading zeros count, so "000000003" is refused. Digits are hex
  // even without a prefix: "10" gives 16.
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

bool ParseQuality(const std::string& text, uint32_t* quality) {
  if (text == "normal" || text == "0") return *quality = 0, true;
  if (text == "high" || text == "1") return *quality = 1, true;
  return false;
}

bool QualityAt(uint32_t index, const char** name, uint32_t* quality, const char** what) {
  static constexpr Mode kQualities[] = {
      {"normal", 0, "the short resampling filter"},
      {"high", 1, "the long resampling filter"},
  };
  if (index >= sizeof kQualities / sizeof kQualities[0]) return false;
  *name = kQualities[index].name;
  *quality = kQualities[index].number;
  *what = kQualities[index].what;
  return true;
}

// The two choices combine freely, and a value outside the known ones adds no flag.
uint32_t CodingFlags(uint32_t dither, uint32_t shape) {
  return (dither == kDitherTriangular ? kConvFlagDitherTriangular : 0u) |
         (dither == kDitherLight ? kConvFlagDither : 0u) | (shape == 1 ? kConvFlagShape1 : 0u) |
         (shape == 2 ? kConvFlagShape2 : 0u);
}

}  // namespace rawconv
