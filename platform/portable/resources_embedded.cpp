
/*
 * Finds resources and strings by scanning the tables linked into the module; the first match wins.
 * Resource bytes are handed out as a pointer into the table, while strings are copied. The output
 * is left alone when nothing is found.
 */
#include "platform/portable/resource_table.h"
#include "platform/resources.h"

namespace platform {
namespace {

// Resource type names are compared without regard to ASCII letter case, as Windows does.
bool SameTypeName(const char* a, const char* b) {
  // Strings of different length differ at the shorter one's terminator, so neither is read past
  // its end.
  for (;; ++a, ++b) {
    const char x = (*a >= 'a' && *a <= 'z') ? static_cast<char>(*a - 32) : *a;
    const char y = (*b >= 'a' && *b <= 'z') ? static_cast<char>(*b - 32) : *b;
    if (x != y) return false;
    if (!x) return true;
  }
}

}  // namespace

bool FindModuleResource(const char* type, unsigned id, ResourceBytes* out) {
  if (!type || !out) return false;
  for (std::size_t i = 0; i < kEmbeddedResourceCount; ++i) {
    const EmbeddedResource& r = kEmbeddedResources[i];
    if (r.id == id && SameTypeName(r.type, type)) {
      out->data = r.data;
      out->size = r.size;
      return true;
    }
  }
  return false;
}

bool LoadModuleString(unsigned id, std::string* text) {
  if (!text) return false;
  for (std::size_t i = 0; i < kEmbeddedStringCount; ++i) {
    // An empty entry is passed over, and the search goes on to later entries.
    if (kEmbeddedStrings[i].id == id && kEmbeddedStrings[i].text[0]) {
      *text = kEmbeddedStrings[i].text;
      return true;
    }
  }
  return false;
}

}  // namespace platform
