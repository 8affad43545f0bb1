// CNlsTranslator: the configuration dialog's texts in the user's language. It reads the English
// section and the section of one language from the language table resource, and translates a
// text by finding it among the English texts: the entry number leads to its translation. Texts
// are 8-bit strings in the language's code page and go to the windows unconverted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/window.h"

class CNlsTranslator {
 public:
  // A translator for the language of the low 16 bits of `languageId` (nls/language_codes.h) from
  // the module's "NLSDATA" resource `resourceId`; the caller owns it. Null only when memory is
  // short.
  static CNlsTranslator* Create(uint32_t languageId, unsigned resourceId);

  // Reads the resource `resourceId` for `languageCode`. Without the resource both arrays stay
  // empty and every text stays English.
  CNlsTranslator(unsigned resourceId, const char* languageCode);
  // The same from table bytes in memory.
  CNlsTranslator(const unsigned char* table, std::size_t size, const char* languageCode);

  // `text` less its '&' characters, replaced by the translation of the lowest entry whose English
  // text it equals (letter case counts) and whose translation is not empty. An empty text is never
  // translated: entries the English section lacks are empty, and recognise nothing.
  void Translate(const char* text, std::string* result) const;

  // Translates the text of `window` (the first 999 bytes, set back also when unchanged), the
  // items of an unsorted combo or list box (keeping their order, data values and selection), the
  // texts of tabs and header items, then every child window, depth first.
  void TranslateWindow(platform::Window window) const;

  // Appends the translation of each string-table entry of `stringIds`, up to its first 0, to
  // `comboBox`; an entry the table lacks is appended as an empty string.
  void AddStrings(platform::Window comboBox, const unsigned* stringIds) const;

  const std::string& LanguageCode() const { return languageCode_; }
  const std::vector<std::string>& EnglishTexts() const { return englishTexts_; }
  const std::vector<std::string>& LocalTexts() const { return localTexts_; }

 private:
  void TranslateList(platform::Window box, platform::ListKind kind) const;
  void TranslateItems(platform::Window control, platform::ItemKind kind) const;

  std::string languageCode_;
  std::vector<std::string> englishTexts_;
  std::vector<std::string> localTexts_;
};
