/*
 * Copies the first embedded entry with the wanted id into the caller's template, replacing its old
 * contents; when none matches, the caller's template stays untouched.
 */
#include "platform/dialog_template.h"
#include "platform/portable/resource_table.h"

namespace platform {

bool ReadDialogTemplate(unsigned id, DialogTemplate* out) {
  if (!out) return false;
  for (std::size_t i = 0; i < kEmbeddedDialogCount; ++i) {
    const EmbeddedDialog& d = kEmbeddedDialogs[i];
    // An entry without a control array counts as absent.
    if (d.id != id || !d.controls) continue;
    *out = DialogTemplate{d.caption, d.style, d.cx, d.cy, d.fontName, d.fontPoints, {}};
    for (std::size_t c = 0; c < d.controlCount; ++c) {
      const EmbeddedControl& e = d.controls[c];
      out->controls.push_back({e.className, e.text, e.id, e.style, e.x, e.y, e.cx, e.cy});
    }
    return true;
  }
  return false;
}

}  // namespace platform
