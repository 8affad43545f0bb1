// The resources of a module on systems without resource sections: a table generated at build
// time from the module's resource script (cmake/embed-resources.cmake) and linked into it.
#pragma once

#include <cstddef>
#include <cstdint>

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

// A dialog template: the dialog and its controls in template order. Positions and sizes are in
// dialog units.
struct EmbeddedControl {
  const char* className;
  const char* text;
  int id;
  uint32_t style;  // with the visible-child bits and the statement's defaults
  int x, y, cx, cy;
};

struct EmbeddedDialog {
  unsigned id;
  const char* caption;
  uint32_t style;
  int cx, cy;
  int fontPoints;
  const char* fontName;
  const EmbeddedControl* controls;
  std::size_t controlCount;
};

extern const EmbeddedResource kEmbeddedResources[];
extern const std::size_t kEmbeddedResourceCount;
extern const EmbeddedString kEmbeddedStrings[];
extern const std::size_t kEmbeddedStringCount;
extern const EmbeddedDialog kEmbeddedDialogs[];
extern const std::size_t kEmbeddedDialogCount;

}  // namespace platform
