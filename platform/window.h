// Windows and the controls the translator and the configuration dialog work on. On Windows these
// are real windows driven through the 8-bit (ANSI) window functions and messages; elsewhere they
// are nodes of an in-memory window tree of our own (portable/window_tree.cpp) with the same
// behaviour, which tests drive.
//
// Texts are 8-bit strings in the window's code page, passed through unconverted. Indexes count
// from 0; a selection of -1 is none.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

using Window = void*;  // HWND on Windows; null is no window

// Style bits that the translator tests.
constexpr uint32_t kComboSortStyle = 0x0100;  // CBS_SORT
constexpr uint32_t kListSortStyle = 0x0002;   // LBS_SORT

// ---- Any window ---------------------------------------------------------------------------------

// Creates a child of `parent` (a top-level window when null) of window class `className` (such as
// "BUTTON", "COMBOBOX", "LISTBOX", "SysTabControl32", "SysHeader32") with `style` added to the
// child and visible bits. Null when it cannot be made. Mostly for tests.
Window CreateWindowOf(const char* className, const char* text, uint32_t style, int id, Window parent);
void DestroyWindowTree(Window window);  // the window and its children; null is ignored

// The window's text, at most `maxBytes` bytes of it.
std::string WindowText(Window window, int maxBytes);
void SetWindowTextOf(Window window, const std::string& text);
// The window's class name, at most `maxBytes` bytes of it.
std::string WindowClassName(Window window, int maxBytes);
uint32_t WindowStyle(Window window);
int WindowId(Window window);
Window FirstChild(Window window);   // null when it has none
Window NextSibling(Window window);  // the next window with the same parent, or null
Window ChildById(Window window, int id);

// ---- Combo boxes and list boxes -----------------------------------------------------------------

enum class ListKind { kComboBox, kListBox };

int ListCount(Window box, ListKind kind);
std::string ListItemText(Window box, ListKind kind, int index);
uintptr_t ListItemData(Window box, ListKind kind, int index);
void SetListItemData(Window box, ListKind kind, int index, uintptr_t data);
void DeleteListItem(Window box, ListKind kind, int index);
// Inserts at `index` (-1: at the end); the index it went to, or -1.
int InsertListItem(Window box, ListKind kind, int index, const std::string& text);
// Appends, or in a sorted box inserts in order; the index it went to, or -1.
int AddListItem(Window box, ListKind kind, const std::string& text);
int ListSelection(Window box, ListKind kind);
void SelectListItem(Window box, ListKind kind, int index);  // -1 clears the selection

// ---- Tab controls and header controls -----------------------------------------------------------

enum class ItemKind { kTab, kHeader };

int ItemCount(Window control, ItemKind kind);
// Asks for item `index`'s text into a buffer of `bufferBytes` bytes; false when the control does
// not answer or gives no text.
bool ItemText(Window control, ItemKind kind, int index, int bufferBytes, std::string* text);
void SetItemText(Window control, ItemKind kind, int index, const std::string& text);
// Appends an item (tests build controls with it); false when it cannot.
bool AddItem(Window control, ItemKind kind, const std::string& text);

}  // namespace platform
