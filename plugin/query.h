// The start that every QueryInterface of the plug-in shares.
#pragma once

#include "plugin/interfaces.h"

// kInvalidArg for a null out pointer (nothing is written) or a null identifier (*out is cleared);
// otherwise clears *out and answers kOk, and the caller looks the identifier up.
inline RcResult BeginQuery(const RcGuid* iid, void** out) {
  if (!out) return kInvalidArg;
  *out = nullptr;
  return iid ? kOk : kInvalidArg;
}
