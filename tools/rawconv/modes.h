// The engine's mixing modes by name, for --mode.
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

}  // namespace rawconv
