// The in-memory window tree that stands for real windows where there are none: every Window of
// platform/window.h is a WindowNode. Tests and the dialog layer may look inside.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

class DialogHandler;

struct WindowItem {
  std::string text;
  uintptr_t data = 0;
};

struct WindowNode {
  std::string className;
  std::string text;
  uint32_t style = 0;
  int id = 0;
  WindowNode* parent = nullptr;
  std::vector<WindowNode*> children;  // owned; in creation order, which is the z-order
  std::vector<WindowItem> items;      // list entries, tabs or header items
  int selection = -1;                 // lists only
  bool checked = false;               // buttons
  bool enabled = true;
  int spinLower = 0, spinUpper = 0;   // up-down controls
  int focusCount = 0;                 // how often it was given the focus
  int redrawCount = 0;                // how often it was redrawn at once
  DialogHandler* handler = nullptr;   // dialogs: what their window procedure calls
  int result = -1;                    // dialogs: the code they ended with, -1 while open
};

}  // namespace platform
