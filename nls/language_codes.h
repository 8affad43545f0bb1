// Windows language identifiers and the three-letter codes of the language table.
#pragma once

#include <cstdint>

namespace nls {

// The code ("ENU", "DEU", ...) of the low 16 bits of `languageId`. Only the identifiers listed
// match (0x0807 is not reduced to German); any other gives "ENU". Some codes (NDL, ROM, UKR, HRV,
// ARA, HEB) have no section in the table, and so give English texts.
const char* LanguageCode(uint32_t languageId);

}  // namespace nls
