// What every object that the plug-in hands to its host shares: one atomic reference count for all
// of its interfaces, and one QueryInterface over the identifiers that its class answers.
#pragma once

#include <atomic>
#include <cstdint>

#include "plugin/interfaces.h"

// The base of an object implementing `Interfaces` (in their order, which is the order of their
// tables in the object). `Derived` supplies, and may keep private with this base as a friend:
//   void* Interface(const RcGuid& iid);  // the interface it answers for iid, in the comparison
//                                        // order its host contract fixes; null for none
//   void LastReleased();                 // what the release that brings the count to 0 does
template <class Derived, class... Interfaces>
class ComObject : public Interfaces... {
 public:
  // kInvalidArg for a null out pointer (nothing is written) or a null identifier (*out cleared);
  // kNoInterface, *out cleared, for an identifier the object does not answer; else kOk with the
  // interface in *out and one reference taken for it.
  RcResult RC_CALL QueryInterface(const RcGuid* iid, void** out) override {
    if (!out) return kInvalidArg;
    *out = nullptr;
    if (!iid) return kInvalidArg;
    void* found = static_cast<Derived*>(this)->Interface(*iid);
    if (!found) return kNoInterface;
    *out = found;
    AddRef();
    return kOk;
  }
  uint32_t RC_CALL AddRef() override { return static_cast<uint32_t>(++refs_); }
  uint32_t RC_CALL Release() override {
    const int32_t left = --refs_;
    if (left == 0) static_cast<Derived*>(this)->LastReleased();  // may end the object
    return static_cast<uint32_t>(left);
  }

  int32_t RefCount() const { return refs_.load(); }

 protected:
  explicit constexpr ComObject(int32_t references) : refs_(references) {}
  ~ComObject() = default;

 private:
  std::atomic<int32_t> refs_;
};
