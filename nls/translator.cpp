/*
 * Looks dialog texts up in a pair of parallel arrays that the constructors fill from the language
 * table; the same index holds an English text and its translation. Translate is the single lookup,
 * and the window, list, item and string-table methods fetch texts, pass them through it and write
 * the results back. After construction nothing changes the arrays. Failed lookups give the text
 * without its '&' characters, so an unknown language still yields readable dialogs.
 */
#include "nls/translator.h"

#include <new>

#include "nls/language_codes.h"
#include "nls/language_table.h"
#include "platform/resources.h"

namespace {

constexpr int kTextBytes = 999;        // window texts and class names are read up to this
constexpr int kItemBufferBytes = 10000;  // tab and header item texts: at most 9,999 characters

// Folds only a to z, so the result does not depend on the locale. Both texts must end together:
// "ListBoxEx" against "LISTBOX" stops at i = 7 with two characters left and is refused.
bool SameClassName(const std::string& name, const char* want) {
  std::size_t i = 0;
  for (; i < name.size() && want[i]; ++i) {
    const char a = name[i] >= 'a' && name[i] <= 'z' ? static_cast<char>(name[i] - 32) : name[i];
    const char b = want[i] >= 'a' && want[i] <= 'z' ? static_cast<char>(want[i] - 32) : want[i];
    if (a != b) return false;
  }
  return i == name.size() && !want[i];
}

}  // namespace

CNlsTranslator* CNlsTranslator::Create(uint32_t languageId, unsigned resourceId) {
  // Covers the constructor's own strings and arrays too, not just the object.
  try {
    return new CNlsTranslator(resourceId, nls::LanguageCode(languageId));
  } catch (const std::bad_alloc&) {
    return nullptr;  // the dialog then stays untranslated
  }
}

CNlsTranslator::CNlsTranslator(unsigned resourceId, const char* languageCode)
    : languageCode_(languageCode ? languageCode : "") {
  platform::ResourceBytes table;
  if (platform::FindModuleResource("NLSDATA", resourceId, &table))
    nls::ReadLanguageTable(table.data, table.size, languageCode_.c_str(), &englishTexts_, &localTexts_);
}

CNlsTranslator::CNlsTranslator(const unsigned char* table, std::size_t size, const char* languageCode)
    : languageCode_(languageCode ? languageCode : "") {
  nls::ReadLanguageTable(table, size, languageCode_.c_str(), &englishTexts_, &localTexts_);
}

void CNlsTranslator::Translate(const char* text, std::string* result) const {
  std::string key;
  for (const char* c = text ? text : ""; *c; ++c)
    if (*c != '&') key += *c;
  if (!key.empty()) {
    // The arrays may differ in length, so both bound the index. A match with an empty translation
    // does not end the search; a later duplicate may still supply one.
    for (std::size_t i = 0; i < englishTexts_.size() && i < localTexts_.size(); ++i) {
      if (englishTexts_[i] == key && !localTexts_[i].empty()) {
        *result = localTexts_[i];
        return;
      }
    }
  }
  *result = key;
}

void CNlsTranslator::TranslateList(platform::Window box, platform::ListKind kind) const {
  const int selected = platform::ListSelection(box, kind);
  const int count = platform::ListCount(box, kind);
  std::string translated;
  for (int i = 0; i < count; ++i) {
    Translate(platform::ListItemText(box, kind, i).c_str(), &translated);
    // Read before the deletion, because the data value goes with the entry.
    const uintptr_t data = platform::ListItemData(box, kind, i);
    platform::DeleteListItem(box, kind, i);
    platform::InsertListItem(box, kind, i, translated);
    platform::SetListItemData(box, kind, i, data);
    // Deleting the selected combo box entry drops the selection, so it is set again once the
    // replacement stands at the same index.
    if (kind == platform::ListKind::kComboBox && i == selected) platform::SelectListItem(box, kind, i);
  }
  if (kind == platform::ListKind::kListBox) platform::SelectListItem(box, kind, selected);
}

void CNlsTranslator::TranslateItems(platform::Window control, platform::ItemKind kind) const {
  const int count = platform::ItemCount(control, kind);
  std::string text, translated;
  for (int i = 0; i < count; ++i) {
    // An item whose text cannot be read keeps what it shows.
    if (!platform::ItemText(control, kind, i, kItemBufferBytes, &text)) continue;
    Translate(text.c_str(), &translated);
    platform::SetItemText(control, kind, i, translated);
  }
}

void CNlsTranslator::TranslateWindow(platform::Window window) const {
  if (!window) return;
  std::string translated;
  Translate(platform::WindowText(window, kTextBytes).c_str(), &translated);
  platform::SetWindowTextOf(window, translated);

  const std::string name = platform::WindowClassName(window, kTextBytes);
  const uint32_t style = platform::WindowStyle(window);
  if (SameClassName(name, "COMBOBOX")) {
    // Sorted boxes are skipped whole: TranslateList puts each translation at its old index, which
    // need not be its sorted place.
    if (!(style & platform::kComboSortStyle)) TranslateList(window, platform::ListKind::kComboBox);
  } else if (SameClassName(name, "LISTBOX")) {
    if (!(style & platform::kListSortStyle)) TranslateList(window, platform::ListKind::kListBox);
  } else if (SameClassName(name, "SysTabControl32")) {
    TranslateItems(window, platform::ItemKind::kTab);
  } else if (SameClassName(name, "SysHeader32")) {
    TranslateItems(window, platform::ItemKind::kHeader);
  }

  for (platform::Window child = platform::FirstChild(window); child; child = platform::NextSibling(child))
    TranslateWindow(child);
}

void CNlsTranslator::AddStrings(platform::Window comboBox, const unsigned* stringIds) const {
  if (!comboBox || !stringIds) return;
  std::string text, translated;
  for (const unsigned* id = stringIds; *id; ++id) {
    // Without this, a missing string would append the previous entry's translation again.
    translated.clear();
    if (platform::LoadModuleString(*id, &text)) Translate(text.c_str(), &translated);
    platform::AddListItem(comboBox, platform::ListKind::kComboBox, translated);
  }
}
