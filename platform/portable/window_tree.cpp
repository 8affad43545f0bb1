// The window layer over the in-memory tree. It behaves as the system's does: a null window is
// ignored (reads give nothing), inserting or deleting above a list's selection moves it,
// deleting the selected entry clears it, and a sorted list adds in order (ASCII case ignored).
#include "platform/portable/window_tree.h"

#include <algorithm>
#include <new>

#include "platform/window.h"

namespace platform {
namespace {

// Checks nothing: the handle must be null, which stays null, or a node that has not been
// destroyed.
WindowNode* N(Window w) { return static_cast<WindowNode*>(w); }

// Also false for a null node, so callers may use the node and the index once this holds.
bool InRange(const WindowNode* n, int index) {
  return n && index >= 0 && static_cast<size_t>(index) < n->items.size();
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// A prefix sorts first: "Ab" comes before "abc". "B" and "b" count as equal.
bool SortsBefore(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) { return Lower(x) < Lower(y); });
}

// Combo boxes and list boxes have different sort bits, so `kind` must match the control.
bool Sorted(const WindowNode* n, ListKind kind) {
  return n->style & (kind == ListKind::kComboBox ? kComboSortStyle : kListSortStyle);
}

}  // namespace

Window CreateWindowOf(const char* className, const char* text, uint32_t style, int id, Window parent) {
  WindowNode* node = new (std::nothrow) WindowNode;
  if (!node) return nullptr;
  node->className = className ? className : "";
  node->text = text ? text : "";
  node->style = style;
  node->id = id;
  node->parent = N(parent);
  // From here the parent owns the node. A node without a parent lives until DestroyWindowTree is
  // called on it.
  if (parent) N(parent)->children.push_back(node);
  return node;
}

// Children go first, last one first. Each call takes its node out of the parent's list, and this
// is what ends the parent's loop.
void DestroyWindowTree(Window window) {
  WindowNode* node = N(window);
  if (!node) return;
  while (!node->children.empty()) DestroyWindowTree(node->children.back());
  if (node->parent) {
    auto& siblings = node->parent->children;
    // The search relies on CreateWindowOf having put the node in this list.
    siblings.erase(std::find(siblings.begin(), siblings.end(), node));
  }
  delete node;
}

std::string WindowText(Window window, int maxBytes) {
  if (!window) return std::string();
  const std::string& text = N(window)->text;
  // A negative limit becomes 0 before the cast; cast directly it would be a huge size and return
  // the whole text. "Method" with a limit of 3 gives "Met".
  return text.substr(0, std::min(text.size(), static_cast<size_t>(std::max(maxBytes, 0))));
}

void SetWindowTextOf(Window window, const std::string& text) {
  if (window) N(window)->text = text;
}

std::string WindowClassName(Window window, int maxBytes) {
  if (!window) return std::string();
  const std::string& name = N(window)->className;
  return name.substr(0, std::min(name.size(), static_cast<size_t>(std::max(maxBytes, 0))));
}

uint32_t WindowStyle(Window window) { return window ? N(window)->style : 0; }
int WindowId(Window window) { return window ? N(window)->id : 0; }

Window FirstChild(Window window) {
  const WindowNode* n = N(window);
  return !n || n->children.empty() ? nullptr : n->children.front();
}

// Searches the parent's list for the node itself, so the cost grows with the number of siblings. A
// root has none.
Window NextSibling(Window window) {
  const WindowNode* n = N(window);
  if (!n || !n->parent) return nullptr;
  const auto& siblings = n->parent->children;
  auto at = std::find(siblings.begin(), siblings.end(), n);
  return at + 1 == siblings.end() ? nullptr : *(at + 1);
}

// Looks at direct children only; when ids repeat, the earliest created child wins.
Window ChildById(Window window, int id) {
  if (!window) return nullptr;
  for (WindowNode* child : N(window)->children)
    if (child->id == id) return child;
  return nullptr;
}

// A null box gives -1, unlike ItemCount, which gives 0.
int ListCount(Window box, ListKind) { return box ? static_cast<int>(N(box)->items.size()) : -1; }

std::string ListItemText(Window box, ListKind, int index) {
  return InRange(N(box), index) ? N(box)->items[static_cast<size_t>(index)].text : std::string();
}

// A bad index gives all bits set, which an entry could also hold as its data.
uintptr_t ListItemData(Window box, ListKind, int index) {
  return InRange(N(box), index) ? N(box)->items[static_cast<size_t>(index)].data : ~uintptr_t{0};
}

void SetListItemData(Window box, ListKind, int index, uintptr_t data) {
  if (InRange(N(box), index)) N(box)->items[static_cast<size_t>(index)].data = data;
}

void DeleteListItem(Window box, ListKind, int index) {
  WindowNode* n = N(box);
  if (!InRange(n, index)) return;
  n->items.erase(n->items.begin() + index);
  // With entry 3 selected, deleting 1 moves the selection to 2, deleting 3 clears it and deleting
  // 5 leaves it.
  if (n->selection == index) n->selection = -1;
  else if (n->selection > index) --n->selection;
}

int InsertListItem(Window box, ListKind, int index, const std::string& text) {
  WindowNode* n = N(box);
  if (!n) return -1;
  // A negative index appends. An index equal to the count does so too, but a larger one fails.
  if (index < 0) index = static_cast<int>(n->items.size());
  if (static_cast<size_t>(index) > n->items.size()) return -1;
  n->items.insert(n->items.begin() + index, WindowItem{text, 0});
  // The same entry stays selected: with 2 selected, inserting at 2 makes it 3. No selection (-1)
  // stays so, as `index` is at least 0 by now.
  if (n->selection >= index) ++n->selection;
  return index;
}

int AddListItem(Window box, ListKind kind, const std::string& text) {
  WindowNode* n = N(box);
  if (!n) return -1;
  int at = static_cast<int>(n->items.size());
  if (Sorted(n, kind)) {
    at = 0;
    // Stops at the first entry that `text` sorts before, so equal entries stay in the order they
    // were added. Adding "b" to "A", "B", "C" gives position 2. This expects the list to be in
    // order already; InsertListItem itself does not sort.
    while (static_cast<size_t>(at) < n->items.size() &&
           !SortsBefore(text, n->items[static_cast<size_t>(at)].text))
      ++at;
  }
  return InsertListItem(box, kind, at, text);
}

int ListSelection(Window box, ListKind) { return box ? N(box)->selection : -1; }

void SelectListItem(Window box, ListKind, int index) {
  WindowNode* n = N(box);
  if (!n) return;
  // An index out of range, such as -1, clears the selection.
  n->selection = InRange(n, index) ? index : -1;
}

int ItemCount(Window control, ItemKind) { return control ? static_cast<int>(N(control)->items.size()) : 0; }

bool ItemText(Window control, ItemKind, int index, int bufferBytes, std::string* text) {
  // The size counts a terminator: 4 allows three bytes of text, and 1 succeeds with empty text.
  if (!InRange(N(control), index) || bufferBytes < 1) return false;
  const std::string& t = N(control)->items[static_cast<size_t>(index)].text;
  *text = t.substr(0, std::min(t.size(), static_cast<size_t>(bufferBytes - 1)));
  return true;
}

void SetItemText(Window control, ItemKind, int index, const std::string& text) {
  if (InRange(N(control), index)) N(control)->items[static_cast<size_t>(index)].text = text;
}

bool AddItem(Window control, ItemKind, const std::string& text) {
  if (!control) return false;
  N(control)->items.push_back(WindowItem{text, 0});
  return true;
}

}  // namespace platform
