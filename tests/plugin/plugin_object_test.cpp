// The plug-in object as the host sees it: identities, shared reference count, constant answers.
#include <gtest/gtest.h>

#include "plugin/host_services.h"
#include "plugin/plugin_object.h"
#include "plugin/test_hooks.h"
#include "tests/support/test_host_context.h"

namespace {

// Every test leaves the static object's count as it found it.
class PluginObject : public ::testing::Test {
 protected:
  // The object is static and shared by the tests in this process, so its count is read here, not
  // assumed to be 0.
  void SetUp() override { start_ = ThePlugin().RefCount(); }
  void TearDown() override { EXPECT_EQ(ThePlugin().RefCount(), start_); }
  int32_t start_ = 0;
};

// The caller owns the reference that the export adds and must release it, or the count check in
// TearDown fails.
IAudioPlugin* Primary() {
  IAudioPlugin* p = nullptr;
  EXPECT_EQ(PluginGetPrimaryAudioObject(&p), 1);
  return p;
}

// A successful query adds a reference, which the caller releases. The cast from void pointer does
// no address adjustment, so QueryInterface must already have stored the address of the T part of
// the object.
template <class T>
T* Query(IRcUnknown* on, const RcGuid& iid) {
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(on->QueryInterface(&iid, &out), kOk);
  return static_cast<T*>(out);
}

TEST_F(PluginObject, ExportHandsOutThePrimaryInterfaceWithOneReference) {
  EXPECT_EQ(PluginGetPrimaryAudioObject(nullptr), 0);
  EXPECT_EQ(ThePlugin().RefCount(), start_);

  IAudioPlugin* p = Primary();
  EXPECT_EQ(p, static_cast<IAudioPlugin*>(&ThePlugin()));
  EXPECT_EQ(ThePlugin().RefCount(), start_ + 1);
  EXPECT_EQ(p->Release(), static_cast<uint32_t>(start_));
}

// The reference from Primary makes the count 1, which still lets the host unload. The factory
// query makes it 2 and blocks that, and releasing the factory brings it back to 1.
TEST_F(PluginObject, ReadyToFinishOnlyBelowTwoReferences) {
  // The steps below depend on absolute counts, so the test needs to start from 0.
  ASSERT_EQ(start_, 0);
  IAudioPlugin* p = Primary();
  EXPECT_EQ(PluginReadyToFinish(), 1);
  auto* factory = Query<IConvertorFactory>(p, IID_IConvertorFactory);
  EXPECT_EQ(PluginReadyToFinish(), 0);
  factory->Release();
  EXPECT_EQ(PluginReadyToFinish(), 1);
  p->Release();
}

// The count drops from 0 to -1, which Release reports as 0xFFFFFFFF. PluginReadyToFinish has to
// judge it as signed: read as unsigned it would be far above 2 and block unloading. The closing
// AddRef brings the count back to 0 for TearDown.
TEST_F(PluginObject, ReleaseBelowZeroDestroysNothing) {
  ASSERT_EQ(start_, 0);
  EXPECT_EQ(ThePlugin().Release(), static_cast<uint32_t>(-1));
  EXPECT_EQ(PluginReadyToFinish(), 1);
  EXPECT_EQ(ThePlugin().GetVendor(), std::string("Orva AG"));  // still alive
  EXPECT_EQ(ThePlugin().AddRef(), 0u);
}

TEST_F(PluginObject, QueryAnswersEachIdentifierWithItsInterface) {
  IAudioPlugin* p = Primary();
  CConvertorPlugin& o = ThePlugin();
  // Each interface is a separate base with its own address inside the object, so the casts to the
  // interface types must happen before the pointers become void. IID_IUnknown shares the factory's
  // address, which gives the object a single identity whichever interface is asked.
  struct Case {
    const RcGuid* iid;
    void* expected;
  } cases[] = {
      {&IID_IUnknown, static_cast<IConvertorFactory*>(&o)},
      {&IID_IConvertorFactory, static_cast<IConvertorFactory*>(&o)},
      {&IID_IPluginAttribute, static_cast<IPluginAttribute*>(&o)},
      {&IID_IAudioPlugin, static_cast<IAudioPlugin*>(&o)},
      {&IID_IConfigurable, static_cast<IConfigurable*>(&o)},
      {&IID_IVendorInfo, static_cast<IVendorInfo*>(&o)},
      {&IID_ICapabilityQuery, static_cast<ICapabilityQuery*>(&o)},
  };
  for (const Case& c : cases) {
    int32_t before = o.RefCount();
    void* out = nullptr;
    ASSERT_EQ(p->QueryInterface(c.iid, &out), kOk);
    EXPECT_EQ(out, c.expected);
    EXPECT_EQ(o.RefCount(), before + 1);
    // Any interface pointer answers the same queries: the query table is shared.
    void* again = nullptr;
    // The cast relies on every interface starting with the IRcUnknown methods, as out may point to
    // any of the bases.
    ASSERT_EQ(static_cast<IRcUnknown*>(out)->QueryInterface(&IID_IAudioPlugin, &again), kOk);
    EXPECT_EQ(again, p);
    static_cast<IRcUnknown*>(again)->Release();
    static_cast<IRcUnknown*>(out)->Release();
  }
  p->Release();
}

TEST_F(PluginObject, QueryRefusesNullOutAndUnknownIdentifiers) {
  IAudioPlugin* p = Primary();
  EXPECT_EQ(p->QueryInterface(&IID_IAudioPlugin, nullptr), kInvalidArg);
  for (const RcGuid* iid : {&IID_IConvertor, &IID_IConvertorError, &IID_IHostAppInfo}) {
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(p->QueryInterface(iid, &out), kNoInterface);
    EXPECT_EQ(out, nullptr);
  }
  // Only the reference from Primary is left: refused queries add none.
  EXPECT_EQ(ThePlugin().RefCount(), start_ + 1);
  p->Release();
}

TEST_F(PluginObject, ConstantAnswers) {
  CConvertorPlugin& o = ThePlugin();
  EXPECT_STREQ(o.GetName(), "Avrel audio RAW convertor");
  EXPECT_EQ(o.GetKind(), 5u);
  EXPECT_EQ(o.GetFactoryKind(), 1u);
  EXPECT_STREQ(o.GetVendor(), "Orva AG");
  EXPECT_EQ(o.HasVendorOption(), 0);
  o.ApplyVendorOption();
  EXPECT_EQ(o.HasCapabilityValue(1, 1), 0);
  EXPECT_EQ(o.SaveSettings(), 1);
  // SetAttribute returns the new value, not the previous one.
  EXPECT_EQ(o.SetAttribute(0xDEADBEEF), 0xDEADBEEFu);
  EXPECT_EQ(o.Attribute(), 0xDEADBEEFu);
  // The static object would carry the attribute into later tests, so it is left at 0.
  EXPECT_EQ(o.SetAttribute(0), 0u);
}

TEST_F(PluginObject, GrantsCapabilityOneOnly) {
  // 0xFFFFFFFF has bit 0 set and is still refused: the capability is compared as a whole value,
  // not tested as a bit mask.
  for (uint32_t c : {0u, 1u, 2u, 0xFFFFFFFFu}) {
    EXPECT_EQ(ThePlugin().HasCapability(c), c == 1 ? 1 : 0) << c;
  }
}

TEST_F(PluginObject, CreateConverterRejectsChannelCountsOutsideOneToEight) {
  IConvertorFactory& f = ThePlugin();
  const PcmFormat good = {44100, 16, 2, 0};
  // 0 and 9 lie just outside the limits. The count is signed, so -1 would slip past a check of the
  // upper limit alone.
  for (int32_t bad : {0, 9, -1}) {
    PcmFormat badFormat = {44100, 16, bad, 0};
    // Side 0 puts the bad format on the input and side 1 on the output, so each is rejected while
    // the other is good.
    for (int side = 0; side < 2; ++side) {
      const PcmFormat* in = side ? &good : &badFormat;
      const PcmFormat* out = side ? &badFormat : &good;
      // These made-up addresses are only compared, not followed. They show that a rejected call
      // leaves the converter pointer alone but overwrites the error pointer.
      IConvertor* conv = reinterpret_cast<IConvertor*>(0x1234);
      IConvertorError* err = reinterpret_cast<IConvertorError*>(0x5678);
      EXPECT_EQ(f.CreateConverter(in, out, &conv, &err), 0);
      EXPECT_EQ(conv, reinterpret_cast<IConvertor*>(0x1234)) << "left as passed";
      ASSERT_NE(err, nullptr);
      EXPECT_EQ(err->GetCode(), ERR_CHANNELS);
      EXPECT_STREQ(err->GetMessage(), "");
      EXPECT_EQ(err->GetDetail(), 0u);
      // The caller holds the sole reference, so this frees the error object before the live count
      // is taken below.
      EXPECT_EQ(err->Release(), 0u);

      // Without an error address nothing is allocated.
      int live = plugin::TestLiveAllocations();
      EXPECT_EQ(f.CreateConverter(in, out, &conv, nullptr), 0);
      EXPECT_EQ(plugin::TestLiveAllocations(), live);
    }
  }
  EXPECT_EQ(plugin::TestLiveAllocations(), 0);
}

TEST_F(PluginObject, CreateConverterWithNullConverterAddressClearsTheErrorAndFails) {
  const PcmFormat in = {44100, 16, 2, 0}, bad = {44100, 16, 9, 0};
  IConvertorError* err = reinterpret_cast<IConvertorError*>(0x5678);
  EXPECT_EQ(ThePlugin().CreateConverter(&in, &in, nullptr, &err), 0);
  EXPECT_EQ(err, nullptr);
  // Nine channels would normally yield an ERR_CHANNELS object. The null converter address takes
  // precedence, so none is made.
  EXPECT_EQ(ThePlugin().CreateConverter(&bad, &in, nullptr, &err), 0);
  EXPECT_EQ(err, nullptr) << "no error object without a converter address";
  EXPECT_EQ(plugin::TestLiveAllocations(), 0);
}

TEST_F(PluginObject, CreateConverterReportsShortMemoryAsNullError) {
  const PcmFormat in = {44100, 16, 2, 0}, bad = {44100, 16, 0, 0};
  IConvertor* conv = nullptr;
  IConvertorError* err = reinterpret_cast<IConvertorError*>(0x5678);
  // The output has 0 channels, so the call fails before a converter is made and the first
  // allocation is the error object itself. The caller then sees only the 0 result, with a null
  // error.
  plugin::TestFailAllocation(1);
  EXPECT_EQ(ThePlugin().CreateConverter(&in, &bad, &conv, &err), 0);
  // Disarms the injection, so that an unused failure cannot hit a later test.
  plugin::TestFailAllocation(0);
  EXPECT_EQ(err, nullptr);
  EXPECT_EQ(conv, nullptr);
  EXPECT_EQ(plugin::TestLiveAllocations(), 0);
}

TEST_F(PluginObject, CreateConverterTreatsMissingFormatRecordsAsBadChannels) {
  const PcmFormat in = {44100, 16, 2, 0};
  IConvertor* conv = nullptr;
  IConvertorError* err = nullptr;
  EXPECT_EQ(ThePlugin().CreateConverter(nullptr, &in, &conv, &err), 0);
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->GetCode(), ERR_CHANNELS);
  err->Release();
  // This call passes no error address, so there is nothing to release. err still holds the pointer
  // released above and must not be used again.
  EXPECT_EQ(ThePlugin().CreateConverter(&in, nullptr, &conv, nullptr), 0);
  EXPECT_EQ(conv, nullptr);
}

TEST_F(PluginObject, LoadSettingsKeepsTheContextEvenWhenNull) {
  TestHostContext host;
  EXPECT_EQ(ThePlugin().LoadSettings(&host, 7), 1);
  EXPECT_EQ(plugin::HostContext(), &host);
  // Null replaces the stored context and still reports success. Since host is a local, keeping its
  // address would leave the plug-in with a dangling pointer after the test.
  EXPECT_EQ(ThePlugin().LoadSettings(nullptr, 0), 1);
  EXPECT_EQ(plugin::HostContext(), nullptr);
  EXPECT_EQ(host.Outstanding(), 0);
}

}  // namespace
