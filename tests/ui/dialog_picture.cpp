// dialog_picture LANGID OUTPUT.bmp: opens the configuration dialog through the plug-in's Configure
// slot with a host whose language is LANGID (hex), copies the dialog from the screen into a
// 24-bit BMP file and cancels it. Used by scripts/screenshots.sh under Wine; not a test.
#include "tests/support/dialog_finder_win32.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "plugin/host_services.h"
#include "plugin/plugin_object.h"
#include "tests/support/slot_call.h"
#include "tests/support/test_host_context.h"

namespace {

bool WriteBitmap(HWND window, const char* path) {
  RECT r;
  GetWindowRect(window, &r);
  const int w = r.right - r.left, h = r.bottom - r.top;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = w;
  info.bmiHeader.biHeight = h;  // bottom-up, as BMP files store rows
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
  GdiFlush();
  const int stride = (w * 3 + 3) & ~3;
  BITMAPFILEHEADER file = {};
  file.bfType = 0x4D42;  // "BM"
  file.bfOffBits = sizeof file + sizeof info.bmiHeader;
  file.bfSize = file.bfOffBits + static_cast<DWORD>(stride * h);
  bool ok = false;
  if (FILE* out = std::fopen(path, "wb")) {
    ok = std::fwrite(&file, sizeof file, 1, out) == 1 &&
         std::fwrite(&info.bmiHeader, sizeof info.bmiHeader, 1, out) == 1 &&
         std::fwrite(bits, static_cast<size_t>(stride) * h, 1, out) == 1;
    ok = std::fclose(out) == 0 && ok;
  }
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: dialog_picture LANGID OUTPUT.bmp\n");
    return 1;
  }
  TestHostContext host;
  host.languageId = static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 16));
  plugin::SetHostContext(&host);
  void* configurable = nullptr;
  ThePlugin().QueryInterface(&IID_IConfigurable, &configurable);
  std::atomic<DWORD> threadId{0};
  std::atomic<bool> returned{false};
  std::thread run([&] {
    threadId = GetCurrentThreadId();
    CallSlot<RcBool>(configurable, 3);
    returned = true;
  });
  HWND dialog = WaitForDialog(threadId, returned);
  bool ok = false;
  if (dialog) {
    SendMessageA(dialog, WM_NULL, 0, 0);
    Sleep(1000);  // the window system draws the frame on its own time
    RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_UPDATENOW | RDW_ALLCHILDREN);
    Sleep(300);
    ok = WriteBitmap(dialog, argv[2]);
    PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
  }
  run.join();
  plugin::SetHostContext(nullptr);
  if (!ok) std::fprintf(stderr, "dialog_picture: no picture of the dialog\n");
  return ok ? 0 : 1;
}
