/*
 * Carries an error code to the host in a reference-counted object. StoreError hands over a new one
 * with its single reference, and the last Release frees it. Detail, extra and message keep their
 * initial values.
 */
#include "plugin/error_object.h"

#include "plugin/memory.h"
#include "plugin/query.h"

CConvertorError* CConvertorError::Create(uint32_t code) { return plugin::New<CConvertorError>(code); }

RcResult RC_CALL CConvertorError::QueryInterface(const RcGuid* iid, void** out) {
  const RcResult begun = BeginQuery(iid, out);
  if (begun != kOk) return begun;
  // IUnknown is answered with the IConvertorError pointer each time, so the object keeps one
  // identity although it has two interface bases.
  if (SameGuid(*iid, IID_IUnknown) || SameGuid(*iid, IID_IConvertorError)) {
    *out = static_cast<IConvertorError*>(this);
  } else if (SameGuid(*iid, IID_IErrorExtra) && extra_ != 0) {
    *out = static_cast<IErrorExtra*>(this);
  } else {
    return kNoInterface;
  }
  AddRef();
  return kOk;
}

uint32_t RC_CALL CConvertorError::AddRef() { return static_cast<uint32_t>(++refs_); }

uint32_t RC_CALL CConvertorError::Release() {
  // The count is kept in a local because the object is gone after Delete.
  int32_t left = --refs_;
  if (left == 0) plugin::Delete(this);
  return static_cast<uint32_t>(left);
}

const char* RC_CALL CConvertorError::GetMessage() { return message_; }
uint32_t RC_CALL CConvertorError::GetCode() { return code_; }
uint32_t RC_CALL CConvertorError::GetDetail() { return detail_; }
uint32_t RC_CALL CConvertorError::GetExtra() { return extra_; }

void StoreError(IConvertorError** error, uint32_t code) {
  if (error) *error = CConvertorError::Create(code);
}
