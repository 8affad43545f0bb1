// What a dialog template of this module says: read from the resource on Windows, from the
// embedded table elsewhere. The dialog layer builds dialogs from the same template; this is for
// checking it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct TemplateControl {
  std::string className;  // as the template names it ("BUTTON" for the system's button class)
  std::string text;
  int id = 0;
  uint32_t style = 0;
  int x = 0, y = 0, cx = 0, cy = 0;  // dialog units
};

struct DialogTemplate {
  std::string caption;
  uint32_t style = 0;
  int cx = 0, cy = 0;  // dialog units
  std::string fontName;
  int fontPoints = 0;
  std::vector<TemplateControl> controls;  // in template order
};

// False when the module has no dialog template `id`, or it cannot be read.
bool ReadDialogTemplate(unsigned id, DialogTemplate* out);

}  // namespace platform
