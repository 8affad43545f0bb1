// The window layer over real windows: the ANSI window functions and the controls' messages.
#include <windows.h>
#include <commctrl.h>

#include <type_traits>
#include <vector>

#include "platform/window.h"

namespace platform {
namespace {

HWND H(Window w) { return static_cast<HWND>(w); }

// The messages of one kind of list.
struct ListMessages {
  // Both tables below fill these fields by position, so a field added or moved here must be added
  // or moved in each of them.
  UINT count, textLength, text, getData, setData, remove, insert, add, getSelection, setSelection;
};
constexpr ListMessages kComboMessages = {CB_GETCOUNT,    CB_GETLBTEXTLEN, CB_GETLBTEXT,
                                         CB_GETITEMDATA, CB_SETITEMDATA,  CB_DELETESTRING,
                                         CB_INSERTSTRING, CB_ADDSTRING,   CB_GETCURSEL,
                                         CB_SETCURSEL};
constexpr ListMessages kListMessages = {LB_GETCOUNT,    LB_GETTEXTLEN, LB_GETTEXT,
                                        LB_GETITEMDATA, LB_SETITEMDATA, LB_DELETESTRING,
                                        LB_INSERTSTRING, LB_ADDSTRING, LB_GETCURSEL,
                                        LB_SETCURSEL};
const ListMessages& Messages(ListKind kind) {
  return kind == ListKind::kComboBox ? kComboMessages : kListMessages;
}

// A null window answers as a missing control does (-1, the lists' error value), and is never
// passed on: the system takes some null handles for the desktop.
LRESULT Send(Window w, UINT message, WPARAM wp = 0, LPARAM lp = 0) {
  return w ? SendMessageA(H(w), message, wp, lp) : -1;
}

// Folds the lists' different negative errors into one: LB_ERRSPACE (-2) comes out as -1, while an
// index or count such as 3 passes unchanged.
int ToInt(LRESULT r) { return r < 0 ? -1 : static_cast<int>(r); }

}  // namespace

Window CreateWindowOf(const char* className, const char* text, uint32_t style, int id, Window parent) {
  // The common control classes must be registered before CreateWindowExA can find them. The static
  // initialiser does this on the first call only; its result is not acted on, since a class that
  // is still unknown shows up as a null window.
  static const bool registered = [] {
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_TAB_CLASSES | ICC_LISTVIEW_CLASSES |
                                                          ICC_UPDOWN_CLASS | ICC_STANDARD_CLASSES};
    return InitCommonControlsEx(&controls) != FALSE;
  }();
  (void)registered;
  const DWORD base = parent ? WS_CHILD | WS_VISIBLE : WS_OVERLAPPED;
  // For a child the menu argument carries the control id, which ChildById later looks up. A
  // top-level window has no such id, so the argument is dropped and it gets no menu.
  return CreateWindowExA(0, className, text, base | style, 0, 0, 200, 100, H(parent),
                         parent ? reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)) : nullptr,
                         GetModuleHandleA(nullptr), nullptr);
}

void DestroyWindowTree(Window window) {
  if (window) DestroyWindow(H(window));
}

// The system's limit counts the terminator, hence the extra byte: with maxBytes 10 the buffer has
// 11 bytes and at most 10 are returned. Longer text is cut.
std::string WindowText(Window window, int maxBytes) {
  if (!window) return std::string();
  std::vector<char> buffer(static_cast<size_t>(maxBytes) + 1, '\0');
  const int length = GetWindowTextA(H(window), buffer.data(), maxBytes + 1);
  return std::string(buffer.data(), length > 0 ? static_cast<size_t>(length) : 0);
}

void SetWindowTextOf(Window window, const std::string& text) {
  if (window) SetWindowTextA(H(window), text.c_str());
}

std::string WindowClassName(Window window, int maxBytes) {
  if (!window) return std::string();
  std::vector<char> buffer(static_cast<size_t>(maxBytes) + 1, '\0');
  const int length = GetClassNameA(H(window), buffer.data(), maxBytes + 1);
  return std::string(buffer.data(), length > 0 ? static_cast<size_t>(length) : 0);
}

// No window gives 0, so a test for a sort style bit simply fails.
uint32_t WindowStyle(Window window) {
  return window ? static_cast<uint32_t>(GetWindowLongA(H(window), GWL_STYLE)) : 0;
}
int WindowId(Window window) { return window ? GetDlgCtrlID(H(window)) : 0; }
Window FirstChild(Window window) { return window ? GetWindow(H(window), GW_CHILD) : nullptr; }
Window NextSibling(Window window) { return window ? GetWindow(H(window), GW_HWNDNEXT) : nullptr; }
Window ChildById(Window window, int id) { return window ? GetDlgItem(H(window), id) : nullptr; }

int ListCount(Window box, ListKind kind) { return ToInt(Send(box, Messages(kind).count)); }

std::string ListItemText(Window box, ListKind kind, int index) {
  // The message that fetches the text takes no buffer size, so the length is asked for first and
  // the buffer made to fit, with one byte for the terminator. A bad index gives a negative length
  // and an empty string.
  const LRESULT length = Send(box, Messages(kind).textLength, static_cast<WPARAM>(index));
  if (length < 0) return std::string();
  std::vector<char> buffer(static_cast<size_t>(length) + 1, '\0');
  const LRESULT got = Send(box, Messages(kind).text, static_cast<WPARAM>(index),
                           reinterpret_cast<LPARAM>(buffer.data()));
  // The count from the copy decides the result, because the length reported earlier may be larger
  // than the text.
  return std::string(buffer.data(), got > 0 ? static_cast<size_t>(got) : 0);
}

// An error (-1) becomes the largest uintptr_t, which cannot be told from an item that really
// stores that value.
uintptr_t ListItemData(Window box, ListKind kind, int index) {
  return static_cast<uintptr_t>(Send(box, Messages(kind).getData, static_cast<WPARAM>(index)));
}

void SetListItemData(Window box, ListKind kind, int index, uintptr_t data) {
  Send(box, Messages(kind).setData, static_cast<WPARAM>(index), static_cast<LPARAM>(data));
}

// Later items move down by one: after item 2 is deleted, the old item 3 is at index 2. A loop that
// deletes as it goes must allow for this.
void DeleteListItem(Window box, ListKind kind, int index) {
  Send(box, Messages(kind).remove, static_cast<WPARAM>(index));
}

// Unlike AddListItem, this puts the text exactly where asked even in a sorted box, so it can break
// the sort order.
int InsertListItem(Window box, ListKind kind, int index, const std::string& text) {
  return ToInt(Send(box, Messages(kind).insert, static_cast<WPARAM>(index),
                    reinterpret_cast<LPARAM>(text.c_str())));
}

int AddListItem(Window box, ListKind kind, const std::string& text) {
  return ToInt(Send(box, Messages(kind).add, 0, reinterpret_cast<LPARAM>(text.c_str())));
}

int ListSelection(Window box, ListKind kind) { return ToInt(Send(box, Messages(kind).getSelection)); }

// Clearing with -1 makes the control answer with its error value even on success, so the answer is
// not checked.
void SelectListItem(Window box, ListKind kind, int index) {
  Send(box, Messages(kind).setSelection, static_cast<WPARAM>(index));
}

// No control counts as 0 items here, whereas ListCount gives -1 for a missing box.
int ItemCount(Window control, ItemKind kind) {
  if (!control) return 0;
  return ToInt(Send(control, kind == ItemKind::kTab ? TCM_GETITEMCOUNT : HDM_GETITEMCOUNT));
}

// Tab and header items have the same text fields under different names of record and message.
template <class Item>
bool GetItemTextOf(Window control, UINT message, UINT textMask, int index, int bufferBytes,
                   std::string* text) {
  // The size includes the terminator, so 16 bytes leave room for 15 characters.
  std::vector<char> buffer(static_cast<size_t>(bufferBytes), '\0');
  Item item = {};
  item.mask = textMask;
  item.pszText = buffer.data();
  item.cchTextMax = bufferBytes;
  // A control may answer yes and still set the text pointer to null, so the pointer is tested
  // before it is read.
  if (!Send(control, message, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item)) ||
      !item.pszText)
    return false;
  *text = item.pszText;  // the control may answer with a buffer of its own
  return true;
}

// Serves both setting and inserting, so the meaning of the result depends on the message: success
// or not for a set, the new index or -1 for an insert.
template <class Item>
LRESULT SendItemText(Window control, UINT message, UINT textMask, int index, const std::string& text,
                     bool adding = false) {
  // The item record wants a writable pointer, so the text is copied along with its terminator.
  // SendMessageA returns only after the control has handled the message, so the local copy lives
  // long enough.
  std::vector<char> copy(text.c_str(), text.c_str() + text.size() + 1);
  Item item = {};
  item.mask = textMask;
  item.pszText = copy.data();
  // Only the header record has a cxy field, so this must be a compile-time choice for the tab
  // version to build. A plain text change leaves the width alone.
  if constexpr (std::is_same<Item, HDITEMA>::value) {
    if (adding) {
      item.mask |= HDI_WIDTH;  // a new header item needs a width to be seen
      item.cxy = 50;
    }
  }
  return Send(control, message, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
}

bool ItemText(Window control, ItemKind kind, int index, int bufferBytes, std::string* text) {
  return kind == ItemKind::kTab
             ? GetItemTextOf<TCITEMA>(control, TCM_GETITEMA, TCIF_TEXT, index, bufferBytes, text)
             : GetItemTextOf<HDITEMA>(control, HDM_GETITEMA, HDI_TEXT, index, bufferBytes, text);
}

void SetItemText(Window control, ItemKind kind, int index, const std::string& text) {
  if (kind == ItemKind::kTab) SendItemText<TCITEMA>(control, TCM_SETITEMA, TCIF_TEXT, index, text);
  else SendItemText<HDITEMA>(control, HDM_SETITEMA, HDI_TEXT, index, text);
}

bool AddItem(Window control, ItemKind kind, const std::string& text) {
  // The current count is the index just past the last item, so the insert appends. Index 0 is a
  // valid answer for the first item, which is why success is tested with >= 0.
  const int at = ItemCount(control, kind);
  return (kind == ItemKind::kTab ? SendItemText<TCITEMA>(control, TCM_INSERTITEMA, TCIF_TEXT, at, text, true)
                                 : SendItemText<HDITEMA>(control, HDM_INSERTITEMA, HDI_TEXT, at, text, true)) >= 0;
}

}  // namespace platform
