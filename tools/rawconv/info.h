// rawconv -i: what a file holds, its tags and markers too.
#pragma once

#include <string>

#include "tools/rawconv/audio_file.h"

namespace rawconv {

void PrintInfo(const std::string& path, const AudioReader& r);

}  // namespace rawconv
