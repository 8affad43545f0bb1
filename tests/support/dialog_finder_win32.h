// Finding a dialog that another thread of this process shows (Windows only).
#pragma once

#define WIN32_LEAN_AND_MEAN  // keeps the system's COM declarations out of the way of the plug-in's
#include <windows.h>

#include <atomic>

struct DialogSearch {
  HWND skip;
  HWND found;
};

inline BOOL CALLBACK NoteVisibleDialog(HWND window, LPARAM lp) {
  auto* s = reinterpret_cast<DialogSearch*>(lp);
  char name[64] = {};
  GetClassNameA(window, name, sizeof name);
  if (window == s->skip || lstrcmpA(name, "#32770") != 0 || !IsWindowVisible(window)) return TRUE;
  s->found = window;
  return FALSE;
}

// The first visible dialog window of thread `thread` other than `skip`, or null.
inline HWND VisibleDialogOf(DWORD thread, HWND skip = nullptr) {
  DialogSearch search{skip, nullptr};
  EnumThreadWindows(thread, NoteVisibleDialog, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Waits (up to 30 s) until the thread whose id `thread` will hold shows a dialog; null when it
// does not, or when `done` turns true first (the call that would show it has returned).
inline HWND WaitForDialog(const std::atomic<DWORD>& thread, const std::atomic<bool>& done) {
  for (int i = 0; i < 3000 && !done.load(); ++i) {
    if (thread.load())
      if (HWND dialog = VisibleDialogOf(thread.load())) return dialog;
    Sleep(10);
  }
  return nullptr;
}
