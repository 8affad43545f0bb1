// Dialogs as in-memory window trees, for tests on systems without a window system: a dialog is
// built from its template (the generated resource table), its handler gets the same calls as
// from a real dialog, and the test acts as the user.
#pragma once

#include <string>
#include <vector>

#include "platform/dialog.h"

namespace platform {

// Builds dialog `templateId` and runs its initialisation; null when the module has no such
// template. Close it with CloseDialogTree.
Window OpenDialogTree(unsigned templateId, DialogHandler* handler);
// Destroys the dialog (the handler's DialogDestroyed runs first) and its tree.
void CloseDialogTree(Window dialog);
// The code the dialog ended with, or -1 while it has not ended.
int DialogTreeResult(Window dialog);

// The user's actions. Clicking an automatic radio button checks it and clears the others of its
// group; every click notifies the dialog (OK and Cancel as commands 1 and 2).
void ClickTreeButton(Window button);
// Chooses entry `index` of a combo box and notifies the dialog.
void ChooseTreeItem(Window comboBox, int index);

// The texts of the message boxes shown since the last call; each was answered with OK.
std::vector<std::string> TakeTreeMessages();

}  // namespace platform
