/*
 * Error objects are created and freed through the plug-in's own allocator, and StoreError hands
 * the single initial reference to the caller.
 */
#include "plugin/error_object.h"

#include "plugin/memory.h"

CConvertorError* CConvertorError::Create(uint32_t code) { return plugin::New<CConvertorError>(code); }

void* CConvertorError::Interface(const RcGuid& iid) {
  if (SameGuid(iid, IID_IUnknown) || SameGuid(iid, IID_IConvertorError)) return static_cast<IConvertorError*>(this);
  // Nothing here sets extra_ from its initial 0, so this query yields null.
  if (SameGuid(iid, IID_IErrorExtra) && extra_ != 0) return static_cast<IErrorExtra*>(this);
  return nullptr;
}

// Pairs with plugin::New in Create; a plain delete would bypass plugin::Free.
void CConvertorError::LastReleased() { plugin::Delete(this); }

const char* RC_CALL CConvertorError::GetMessage() { return message_; }
uint32_t RC_CALL CConvertorError::GetCode() { return code_; }
uint32_t RC_CALL CConvertorError::GetDetail() { return detail_; }
uint32_t RC_CALL CConvertorError::GetExtra() { return extra_; }

// Overwrites *error without releasing it, so the slot must not own a reference.
void StoreError(IConvertorError** error, uint32_t code) {
  if (error) *error = CConvertorError::Create(code);
}
