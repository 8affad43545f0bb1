// The error-information object: its fields, its identities and its lifetime.
#include <gtest/gtest.h>

#include "plugin/error_object.h"
#include "plugin/test_hooks.h"

namespace {

TEST(ErrorObject, CarriesOnlyItsCode) {
  CConvertorError* e = CConvertorError::Create(ERR_PROCESS);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->GetCode(), ERR_PROCESS);
  EXPECT_EQ(e->GetDetail(), 0u);
  EXPECT_EQ(e->GetExtra(), 0u);
  ASSERT_NE(e->GetMessage(), nullptr);
  EXPECT_STREQ(e->GetMessage(), "");
  EXPECT_EQ(static_cast<IConvertorError*>(e)->Release(), 0u);
  EXPECT_EQ(plugin::TestLiveAllocations(), 0);
}

TEST(ErrorObject, QueryGivesTheErrorInterfaceAndHidesTheEmptyExtra) {
  CConvertorError* e = CConvertorError::Create(ERR_CHANNELS);
  IConvertorError* primary = e;
  EXPECT_EQ(primary->QueryInterface(&IID_IUnknown, nullptr), kInvalidArg);
  for (const RcGuid* iid : {&IID_IUnknown, &IID_IConvertorError}) {
    void* out = nullptr;
    ASSERT_EQ(primary->QueryInterface(iid, &out), kOk);
    EXPECT_EQ(out, primary);
    EXPECT_EQ(primary->Release(), 1u);  // the query's reference
  }
  // The extra value is 0 for every object the plug-in makes, so IErrorExtra is not offered.
  for (const RcGuid* iid : {&IID_IErrorExtra, &IID_IConvertor, &IID_IAudioPlugin}) {
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(primary->QueryInterface(iid, &out), kNoInterface);
    EXPECT_EQ(out, nullptr);
  }
  // Both tables reach the one count.
  IErrorExtra* extra = e;
  EXPECT_EQ(extra->AddRef(), 2u);
  EXPECT_EQ(primary->Release(), 1u);
  EXPECT_EQ(extra->Release(), 0u);
  EXPECT_EQ(plugin::TestLiveAllocations(), 0);
}

TEST(ErrorObject, StoreErrorHandsOutNullWhenMemoryIsShort) {
  IConvertorError* err = reinterpret_cast<IConvertorError*>(1);
  plugin::TestFailAllocation(1);
  StoreError(&err, ERR_PROCESS);
  EXPECT_EQ(err, nullptr);
  StoreError(nullptr, ERR_PROCESS);  // no address: nothing made
  EXPECT_EQ(plugin::TestLiveAllocations(), 0);
  StoreError(&err, ERR_PROCESS);     // the injected failure was used up
  ASSERT_NE(err, nullptr);
  err->Release();
}

}  // namespace
