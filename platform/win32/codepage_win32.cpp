/*
 * Converts bytes of a code page to UTF-8 by way of UTF-16, asking for the size before each
 * conversion. Bytes that are invalid in the code page fail and leave the result empty.
 */
#include <windows.h>

#include <vector>

#include "platform/codepage.h"

namespace platform {

bool DecodeCodePage(unsigned codePage, const std::string& bytes, std::string* utf8) {
  // Clears before reading, so `bytes` and `*utf8` must be different strings.
  utf8->clear();
  // MultiByteToWideChar treats a length of 0 as an error.
  if (bytes.empty()) return true;
  const int size = static_cast<int>(bytes.size());
  const int wide = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0);
  if (wide <= 0) return false;
  std::vector<wchar_t> text(static_cast<size_t>(wide));
  MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), size, text.data(), wide);
  const int narrow = WideCharToMultiByte(CP_UTF8, 0, text.data(), wide, nullptr, 0, nullptr, nullptr);
  if (narrow <= 0) return false;
  utf8->resize(static_cast<size_t>(narrow));
  WideCharToMultiByte(CP_UTF8, 0, text.data(), wide, &(*utf8)[0], narrow, nullptr, nullptr);
  return true;
}

}  // namespace platform
