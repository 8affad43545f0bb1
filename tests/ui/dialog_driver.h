// Acts as the user of the configuration dialog. On Windows it calls Configure through the
// plug-in's IConfigurable slot on a thread of its own, finds the real dialog and drives it from
// the test's thread with window messages; elsewhere it opens the dialog as an in-memory window
// tree and drives that. The tests are the same for both.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "plugin/interfaces.h"

class DialogDriver {
 public:
  struct Control {
    std::string className;
    std::string text;
    int id;
    uint32_t style;
  };

  DialogDriver();
  ~DialogDriver();  // cancels a dialog that is still open
  DialogDriver(const DialogDriver&) = delete;
  DialogDriver& operator=(const DialogDriver&) = delete;

  // Opens the dialog with `host` as the module's host context (null: none).
  void Open(IHostContext* host);
  bool IsOpen();
  // After the dialog has ended: what Configure answered (Windows) or whether it ended with OK.
  bool Result();

  std::string Caption();
  std::string Text(int id);
  bool Checked(int id);
  bool Enabled(int id);
  std::vector<std::string> Items(int id);
  int Selection(int id);
  void SpinRange(int* lower, int* upper);
  uint32_t DialogStyle();
  std::vector<Control> Controls();  // the dialog's children in z-order (template order)

  void Click(int id);                            // a button: method, OK or Cancel
  void Type(int id, const std::string& text);    // replaces a field's text
  void ChoosePurpose(int index);                 // as the user picks it from the list
  std::vector<std::string> TakeMessages();       // message boxes shown since, each answered OK

 private:
  struct State;
  std::unique_ptr<State> state_;
};
