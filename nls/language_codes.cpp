/*
 * Turns a Windows language identifier into a three-letter code by searching a constant table row
 * by row, with ENU as the fallback, and returns a pointer to a string literal that callers must
 * not free.
 */
#include "nls/language_codes.h"

#include <cstddef>

namespace nls {
namespace {

struct Language {
  const char* code;
  // The ESL row fills all 18 places and has no closing 0, so a search must stop at the array's
  // bound.
  uint16_t ids[18];  // ended by 0 where fewer
};

const Language kLanguages[] = {
    {"ENU", {0x0409}},
    {"CHS", {0x0804}},
    {"CHT", {0x0404}},
    {"CSY", {0x0405}},
    {"DAN", {0x0006, 0x0406}},
    {"DEU", {0x0007, 0x0407}},
    {"ELL", {0x0008, 0x0408}},
    {"ESP", {0x000A, 0x040A, 0x0C0A}},
    {"ESL", {0x080A, 0x100A, 0x140A, 0x180A, 0x1C0A, 0x200A, 0x240A, 0x280A, 0x2C0A, 0x300A,
             0x340A, 0x380A, 0x3C0A, 0x400A, 0x440A, 0x480A, 0x4C0A, 0x500A}},
    {"FIN", {0x000B, 0x040B}},
    {"FRA", {0x000C, 0x040C}},
    {"HUN", {0x000E, 0x040E}},
    {"ITA", {0x0010, 0x0410}},
    {"JPN", {0x0011, 0x0411}},
    {"KOR", {0x0012, 0x0412}},
    {"NLD", {0x0413}},
    {"NOR", {0x0414}},
    {"PLK", {0x0015, 0x0415}},
    {"PTB", {0x0416}},
    {"PTG", {0x0016, 0x0816}},
    {"RUS", {0x0019, 0x0419}},
    {"SKY", {0x041B}},
    {"SLV", {0x0024, 0x0424}},
    {"SVE", {0x001D, 0x041D}},
    {"THA", {0x041E}},
    {"TRK", {0x041F}},
    // Codes without a section in the table.
    {"NDL", {0x0013}},
    {"ROM", {0x0018}},
    {"UKR", {0x0022, 0x0422}},
    {"HRV", {0x041A}},
    {"ARA", {0x0401, 0x0801, 0x0C01, 0x1001, 0x1401, 0x1801, 0x1C01, 0x2001, 0x2401, 0x2801,
             0x2C01, 0x3001, 0x3401, 0x3801, 0x3C01, 0x4001}},
    {"HEB", {0x040D}},
};

}  // namespace

const char* LanguageCode(uint32_t languageId) {
  // Drops the high bits: 0x00010407 becomes 0x0407 and gives DEU.
  const uint16_t id = static_cast<uint16_t>(languageId & 0xFFFF);
  // Without this test, 0 would match the unused places of whichever row comes first.
  if (id == 0) return "ENU";  // 0 ends each list of identifiers
  for (const Language& language : kLanguages)
    for (uint16_t listed : language.ids)
      if (listed == id) return language.code;
  return "ENU";
}

}  // namespace nls
