// CConvertorError: the error-information object handed to the host by CreateConverter and Process.
#pragma once

#include <cstdint>

#include "plugin/com_object.h"
#include "plugin/interfaces.h"

class CConvertorError final : public ComObject<CConvertorError, IConvertorError, IErrorExtra> {
  using Base = ComObject<CConvertorError, IConvertorError, IErrorExtra>;
  friend Base;

 public:
  // A new object with one reference and `code`; detail and extra 0, empty message. Null when
  // memory is short.
  static CConvertorError* Create(uint32_t code);

  const char* RC_CALL GetMessage() override;
  uint32_t RC_CALL GetCode() override;
  uint32_t RC_CALL GetDetail() override;
  uint32_t RC_CALL GetExtra() override;

  explicit CConvertorError(uint32_t code) : Base(1), code_(code) {}  // use Create: it allocates as hosts expect

 private:
  void* Interface(const RcGuid& iid);
  void LastReleased();  // the object frees itself

  uint32_t detail_ = 0;
  uint32_t code_;
  uint32_t extra_ = 0;
  // The message is always empty for the objects this plug-in creates, so no storage is owned.
  const char* message_ = "";
};

// Stores a new error object with `code` at *error when error is not null (null if memory is short).
void StoreError(IConvertorError** error, uint32_t code);
