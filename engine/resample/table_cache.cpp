#include "engine/resample/table_cache.h"

#include <atomic>
#include <cstdint>
#include <cstring>

#include "engine/buffers.h"

// One block from ConvAlloc: this header, then the rows from the first cache line after it.
struct ConvSharedTable {
  ConvResampleShape shape;
  int64_t refs;  // handles holding it; changed under the list's lock only
  ConvSharedTable* next;
  float* coefs;
};

namespace {

constexpr uintptr_t kRowAlign = 64;

// The published tables; every read and change of the list and of a count holds the lock, which
// covers a few pointer steps (a table is designed outside it).
ConvSharedTable* g_tables = nullptr;
std::atomic_flag g_lock = ATOMIC_FLAG_INIT;

class ListLock {
 public:
  ListLock() {
    while (g_lock.test_and_set(std::memory_order_acquire)) {
    }
  }
  ~ListLock() { g_lock.clear(std::memory_order_release); }
  ListLock(const ListLock&) = delete;
  ListLock& operator=(const ListLock&) = delete;
};

// Everything the design reads: the same values give the same rows.
bool SameShape(const ConvResampleShape& a, const ConvResampleShape& b) {
  return a.M == b.M && a.L == b.L && a.K == b.K && a.taps == b.taps && a.stride == b.stride &&
         std::memcmp(&a.fc, &b.fc, sizeof a.fc) == 0;
}

// The listed table of `shape` with one more reference, or null. Under the lock.
ConvSharedTable* Find(const ConvResampleShape& shape) {
  for (ConvSharedTable* t = g_tables; t; t = t->next) {
    if (SameShape(t->shape, shape)) {
      t->refs += 1;
      return t;
    }
  }
  return nullptr;
}

}  // namespace

const ConvSharedTable* ConvAcquireTable(const ConvResampleShape& shape, const float** coefs) {
  {
    ListLock lock;
    if (ConvSharedTable* t = Find(shape)) {
      *coefs = t->coefs;
      return t;
    }
  }
  const size_t bytes = sizeof(ConvSharedTable) + kRowAlign + ConvTableFloats(shape) * sizeof(float);
  void* block = ConvAlloc(bytes, 1);
  if (!block) return nullptr;
  ConvSharedTable* made = static_cast<ConvSharedTable*>(block);
  const uintptr_t rows = reinterpret_cast<uintptr_t>(made + 1);
  made->shape = shape;
  made->refs = 1;
  made->coefs = reinterpret_cast<float*>((rows + kRowAlign - 1) / kRowAlign * kRowAlign);
  ConvDesignTable(shape, made->coefs);
  ConvSharedTable* table = made;
  {
    ListLock lock;
    if (ConvSharedTable* t = Find(shape)) {  // another thread published it meanwhile
      table = t;
    } else {
      made->next = g_tables;
      g_tables = made;
      made = nullptr;
    }
  }
  ConvFree(made);
  *coefs = table->coefs;
  return table;
}

void ConvReleaseTable(const ConvSharedTable* table) {
  if (!table) return;
  ConvSharedTable* last = nullptr;
  {
    ListLock lock;
    for (ConvSharedTable** at = &g_tables; *at; at = &(*at)->next) {
      if (*at != table) continue;
      if (--(*at)->refs == 0) {
        last = *at;
        *at = last->next;
      }
      break;
    }
  }
  ConvFree(last);
}
