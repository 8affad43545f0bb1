// Text in a Windows ANSI code page (1250 to 1254, 874, 932, 936, 949, 950) turned into UTF-8:
// with the system's own tables on Windows, with iconv elsewhere. The plug-in passes its texts on
// unconverted; this is for checking them.
#pragma once

#include <string>

namespace platform {

// False when `bytes` is not a valid text of `codePage` (or the code page is unknown).
bool DecodeCodePage(unsigned codePage, const std::string& bytes, std::string* utf8);

}  // namespace platform
