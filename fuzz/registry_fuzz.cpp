// The settings store's text form on any bytes: the input is the file. Parsing either refuses it or
// yields an image that keeps the store's rules (every key listed once, no empty name in a path,
// no value name twice in a key); that image, written out, parses back to the same image, and its
// written form is then a fixed point. Removing a key's tree leaves exactly the keys outside it.
#include <vector>

#include "fuzz/bytes.h"
#include "platform/portable/registry_store.h"

namespace {

using platform::RegistryImage;
using platform::RegistryImageKey;
using platform::SameRegistryName;

bool SamePath(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (!SameRegistryName(a[i], b[i])) return false;
  return true;
}

bool Within(const std::vector<std::string>& inner, const std::vector<std::string>& outer) {
  return inner.size() >= outer.size() &&
         SamePath(std::vector<std::string>(inner.begin(), inner.begin() + outer.size()), outer);
}

// Byte for byte: the names as first created, the values in their order.
bool SameImage(const RegistryImage& a, const RegistryImage& b) {
  if (a.keys.size() != b.keys.size()) return false;
  for (size_t k = 0; k < a.keys.size(); ++k) {
    const RegistryImageKey &x = a.keys[k], &y = b.keys[k];
    if (x.path != y.path || x.values.size() != y.values.size()) return false;
    for (size_t v = 0; v < x.values.size(); ++v)
      if (x.values[v].name != y.values[v].name || x.values[v].type != y.values[v].type ||
          x.values[v].data != y.values[v].data)
        return false;
  }
  return true;
}

void CheckRules(RegistryImage* image) {
  for (size_t k = 0; k < image->keys.size(); ++k) {
    const RegistryImageKey& key = image->keys[k];
    FUZZ_CHECK(!key.path.empty());
    for (const std::string& name : key.path)
      FUZZ_CHECK(!name.empty() && name.find('\\') == std::string::npos && name.find('\0') == std::string::npos);
    for (size_t j = 0; j < k; ++j) FUZZ_CHECK(!SamePath(image->keys[j].path, key.path));
    for (size_t v = 0; v < key.values.size(); ++v)
      for (size_t j = 0; j < v; ++j) FUZZ_CHECK(!SameRegistryName(key.values[j].name, key.values[v].name));
    FUZZ_CHECK(image->Find(key.path) == &image->keys[k]);
    for (size_t n = 0; n <= key.path.size(); ++n)
      FUZZ_CHECK(image->Exists(std::vector<std::string>(key.path.begin(), key.path.begin() + n)));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RegistryImage image;
  image.keys.resize(1);  // parsing starts from an empty image whatever it is given
  if (!platform::ParseRegistryText(reinterpret_cast<const char*>(data), size, &image)) return 0;
  CheckRules(&image);

  const std::string text = platform::FormatRegistryText(image);
  RegistryImage again;
  FUZZ_CHECK(platform::ParseRegistryText(text.data(), text.size(), &again));
  FUZZ_CHECK(SameImage(image, again));
  FUZZ_CHECK(platform::FormatRegistryText(again) == text);

  // The tree of a key the input's length chooses goes, and with it only the keys below it.
  if (image.keys.empty()) return 0;
  const std::vector<std::string> gone = image.keys[size % image.keys.size()].path;
  RegistryImage kept = image;
  kept.RemoveTree(gone);
  FUZZ_CHECK(!kept.Exists(gone));
  size_t next = 0;
  for (const RegistryImageKey& key : image.keys) {
    if (Within(key.path, gone)) continue;
    FUZZ_CHECK(next < kept.keys.size() && kept.keys[next].path == key.path);
    ++next;
  }
  FUZZ_CHECK(next == kept.keys.size());
  return 0;
}
