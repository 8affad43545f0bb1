// The resources of a module on systems without resource sections: a table generated at build
// time from the module's resource script (cmake/embed-resources.cmake) and linked into it.
#pragma once

#include <cstddef>

namespace platform {

struct EmbeddedResource {
  const char* type;  // type name, upper case as the script writes it
  unsigned id;
  const unsigned char* data;
  std::size_t size;
};

struct EmbeddedString {
  unsigned id;
  const char* text;
};

extern const EmbeddedResource kEmbeddedResources[];
extern const std::size_t kEmbeddedResourceCount;
extern const EmbeddedString kEmbeddedStrings[];
extern const std::size_t kEmbeddedStringCount;

}  // namespace platform
