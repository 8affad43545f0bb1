// The names that people type for the engine's choices, shared by every front end (the rawconv
// tool, the Python package, the GStreamer element): mixing modes, speaker layouts and qualities.
#pragma once

#include <cstdint>
#include <string>

namespace rawconv {

// A mode's name ("upmix", "pick-fc") or its number ("2", "66"); false when neither.
bool ParseMode(const std::string& text, uint32_t* mode);
// The name of a mode, or "" for a number without one.
const char* ModeName(uint32_t mode);
// The help text's list of modes: one line per name with its number and what it does.
std::string ModeHelp();
// Mode `index` of the named list, from 0 on; false past the last. For front ends that offer the
// names as a choice (an enumeration, a completion list).
bool ModeAt(uint32_t index, const char** name, uint32_t* mode, const char** what);

// A mask in hex ("0x3F", "3f") or a layout name ("5.1", "stereo"); false when unknown.
bool ParseMask(const std::string& text, uint32_t* mask);
// The layout name of a mask ("5.1"), or "" when it has none.
const char* LayoutName(uint32_t mask);

// The resampler's qualities by name: "normal" (the short filter, ConvOptions::quality 0) and
// "high" (the long one, 1), or the number itself ("0", "1"); false for anything else.
bool ParseQuality(const std::string& text, uint32_t* quality);
// Quality `index` of the named list ("normal", "high"), from 0 on, with its ConvOptions::quality
// value and what it is; false past the last. For front ends that offer the names as a choice.
bool QualityAt(uint32_t index, const char** name, uint32_t* quality, const char** what);

// Dither as the front ends offer it: the engine's triangular form (what "dither" means to every
// front end), or the light one that the engine keeps for its hosts.
enum Dither : uint32_t { kDitherNone = 0, kDitherLight = 1, kDitherTriangular = 2 };
// The engine's coding flags (ConvOptions::flags) for a Dither and a noise-shaping set (0: none,
// 1 or 2).
uint32_t CodingFlags(uint32_t dither, uint32_t shape);

}  // namespace rawconv
