/*
 * Converts the whole text in one iconv call; on failure the output string stays empty.
 */
#include <iconv.h>

#include <string>

#include "platform/codepage.h"

namespace platform {

bool DecodeCodePage(unsigned codePage, const std::string& bytes, std::string* utf8) {
  utf8->clear();
  const std::string name = "CP" + std::to_string(codePage);
  iconv_t cd = iconv_open("UTF-8", name.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  std::string in = bytes;
  // Four bytes, the longest UTF-8 sequence, per input byte; the extra four keep the buffer
  // non-empty for empty input.
  std::string out(bytes.size() * 4 + 4, '\0');
  char* from = &in[0];
  size_t fromLeft = in.size();
  char* to = &out[0];
  size_t toLeft = out.size();
  const size_t done = iconv(cd, &from, &fromLeft, &to, &toLeft);
  iconv_close(cd);
  if (done == static_cast<size_t>(-1) || fromLeft != 0) return false;
  out.resize(out.size() - toLeft);
  *utf8 = out;
  return true;
}

}  // namespace platform
