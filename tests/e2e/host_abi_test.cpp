// A host that knows only identifiers, slot numbers and the calling convention: every call below
// goes through a raw table slot of an interface pointer that the library handed out.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/e2e/plugin_library.h"
#include "tests/support/slot_call.h"
#include "tests/support/test_host_context.h"

namespace {

// Drives the plug-in library through raw table slots, so that a change in slot order, calling
// convention or reference counting fails a test. The fixture loads the library for each test,
// takes the primary object with one reference and gives that one back in TearDown, where the count
// must reach 0. Tests fetch further interfaces with Get, which adds a reference that they have to
// release themselves. Slots 0 to 2 mean the same on the interfaces called here, so an interface's
// own methods start at slot 3.
enum Slot { kQueryInterface = 0, kAddRef = 1, kRelease = 2 };

RcResult Query(const void* iface, const RcGuid& iid, void** out) {
  return CallSlot<RcResult>(iface, kQueryInterface, &iid, out);
}
uint32_t AddRef(const void* iface) { return CallSlot<uint32_t>(iface, kAddRef); }
uint32_t Release(const void* iface) { return CallSlot<uint32_t>(iface, kRelease); }

class HostAbi : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(lib_.handle, nullptr) << "cannot load " << PluginLibrary::path;
    ASSERT_NE(lib_.getPrimary, nullptr);
    ASSERT_NE(lib_.readyToFinish, nullptr);
    ASSERT_EQ(lib_.getPrimary(&plugin_), 1);
    ASSERT_NE(plugin_, nullptr);
  }
  // The library is unloaded later, when lib_ is destroyed with the fixture, so the code behind
  // this last Release is still in memory.
  void TearDown() override {
    if (plugin_) {
      EXPECT_EQ(Release(plugin_), 0u) << "the test left references behind";
    }
    EXPECT_EQ(lib_.readyToFinish(), 1);
  }
  void* Get(const RcGuid& iid) {
    void* out = nullptr;
    EXPECT_EQ(Query(plugin_, iid, &out), kOk);
    EXPECT_NE(out, nullptr);
    return out;
  }

  PluginLibrary lib_;
  IAudioPlugin* plugin_ = nullptr;
};

// The count runs 1 after SetUp, 2 after the query, 3 after AddRef, then 2 and 1. It drops through
// both pointers, and plugin_ stays usable after its own Release because the factory's references
// keep the object alive.
TEST_F(HostAbi, ExportsAndSharedCount) {
  EXPECT_EQ(lib_.getPrimary(nullptr), 0);
  EXPECT_EQ(lib_.readyToFinish(), 1);  // the host's own reference only
  void* factory = Get(IID_IConvertorFactory);
  EXPECT_EQ(lib_.readyToFinish(), 0);
  EXPECT_EQ(AddRef(factory), 3u);
  EXPECT_EQ(Release(plugin_), 2u);  // one count behind every interface
  EXPECT_EQ(Release(factory), 1u);
  EXPECT_EQ(lib_.readyToFinish(), 1);
  // A second fetch hands out the same pointer.
  IAudioPlugin* again = nullptr;
  ASSERT_EQ(lib_.getPrimary(&again), 1);
  EXPECT_EQ(again, plugin_);
  EXPECT_EQ(Release(again), 1u);
}

TEST_F(HostAbi, QueryInterfaceFromEveryInterface) {
  const RcGuid* all[] = {&IID_IUnknown,      &IID_IConvertorFactory, &IID_IPluginAttribute,
                         &IID_IAudioPlugin,  &IID_IConfigurable,     &IID_IVendorInfo,
                         &IID_ICapabilityQuery};
  void* unknown = Get(IID_IUnknown);
  void* factory = Get(IID_IConvertorFactory);
  EXPECT_EQ(unknown, factory);
  void* primary = Get(IID_IAudioPlugin);
  EXPECT_EQ(primary, static_cast<void*>(plugin_));
  // Walks all 49 pairs: the pointer for an identifier must not depend on the interface that was
  // asked. Both results carry a reference, so both are released inside the loop, or TearDown would
  // find a count above 0.
  for (const RcGuid* from : all) {
    void* iface = Get(*from);
    for (const RcGuid* to : all) {
      void* out = nullptr;
      ASSERT_EQ(Query(iface, *to, &out), kOk);
      void* direct = Get(*to);
      EXPECT_EQ(out, direct);
      Release(direct);
      Release(out);
    }
    EXPECT_EQ(Query(iface, IID_IConvertor, nullptr), kInvalidArg);
    // Starts at a value that is not null, so the check below proves that the failed call itself
    // cleared the result.
    void* cleared = reinterpret_cast<void*>(1);
    EXPECT_EQ(CallSlot<RcResult>(iface, kQueryInterface, static_cast<const RcGuid*>(nullptr), &cleared),
              kInvalidArg);
    EXPECT_EQ(cleared, nullptr);
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(Query(iface, IID_IHostLanguage, &none), kNoInterface);
    EXPECT_EQ(none, nullptr);
    Release(iface);
  }
  Release(unknown);
  Release(factory);
  Release(primary);
}

TEST_F(HostAbi, AudioPluginSlots) {
  EXPECT_EQ(std::string(CallSlot<const char*>(plugin_, 3)), "Avrel audio RAW convertor");
  EXPECT_EQ(CallSlot<uint32_t>(plugin_, 4), 5u);
  TestHostContext host;
  EXPECT_EQ(CallSlot<RcBool>(plugin_, 5, static_cast<IHostContext*>(&host), 0x55u), 1);
  EXPECT_EQ(CallSlot<RcBool>(plugin_, 6), 1);
  // A null context detaches the host. This has to happen before the local host goes out of scope,
  // since the plug-in lives on until TearDown.
  EXPECT_EQ(CallSlot<RcBool>(plugin_, 5, static_cast<IHostContext*>(nullptr), 0u), 1);
  EXPECT_EQ(host.Outstanding(), 0);
}

TEST_F(HostAbi, FactorySlotsAndTheErrorObject) {
  void* factory = Get(IID_IConvertorFactory);
  EXPECT_EQ(CallSlot<uint32_t>(factory, 3), 1u);

  // The second format differs in its 9 channels, which is what ERR_CHANNELS reports below.
  const PcmFormat good = {44100, 16, 2, 3}, bad = {44100, 16, 9, 0};
  // The two markers tell "left alone" from "written": a refusal keeps conv at 0x10 but replaces
  // err with an error object.
  void* conv = reinterpret_cast<void*>(0x10);
  void* err = reinterpret_cast<void*>(0x20);
  EXPECT_EQ(CallSlot<RcBool>(factory, 4, &good, &bad, &conv, &err), 0);
  EXPECT_EQ(conv, reinterpret_cast<void*>(0x10));
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(std::string(CallSlot<const char*>(err, 3)), "");
  EXPECT_EQ(CallSlot<uint32_t>(err, 4), ERR_CHANNELS);
  EXPECT_EQ(CallSlot<uint32_t>(err, 5), 0u);
  void* same = nullptr;
  EXPECT_EQ(Query(err, IID_IConvertorError, &same), kOk);
  EXPECT_EQ(same, err);
  EXPECT_EQ(Query(err, IID_IErrorExtra, &same), kNoInterface);
  EXPECT_EQ(CallSlot<RcResult>(err, kQueryInterface, static_cast<const RcGuid*>(nullptr), &same), kInvalidArg);
  // The object came with one reference and the successful query added a second; the failed queries
  // added none, so the count goes 2, 1, 0.
  EXPECT_EQ(Release(err), 1u);
  EXPECT_EQ(Release(err), 0u);

  err = reinterpret_cast<void*>(0x20);
  // Without a place for the converter the call fails with no error object: err is cleared from its
  // marker to null, so there is nothing to release.
  EXPECT_EQ(CallSlot<RcBool>(factory, 4, &good, &good, static_cast<void**>(nullptr), &err), 0);
  EXPECT_EQ(err, nullptr);
  Release(factory);
}

TEST_F(HostAbi, ConverterSlots) {
  TestHostContext host;
  ASSERT_EQ(CallSlot<RcBool>(plugin_, 5, static_cast<IHostContext*>(&host), 0u), 1);
  void* factory = Get(IID_IConvertorFactory);
  const PcmFormat in = {44100, 16, 2, 0}, out = {44100, 24, 2, 0};
  void* conv = nullptr;
  void* err = nullptr;
  ASSERT_EQ(CallSlot<RcBool>(factory, 4, &in, &out, &conv, &err), 1);
  ASSERT_NE(conv, nullptr);
  EXPECT_EQ(err, nullptr);
  // The factory reference can go first, because the converter keeps the plug-in alive by itself.
  Release(factory);
  EXPECT_EQ(lib_.readyToFinish(), 0) << "a live converter holds the plug-in";

  void* same = nullptr;
  ASSERT_EQ(Query(conv, IID_IConvertor, &same), kOk);
  EXPECT_EQ(same, conv);
  EXPECT_EQ(Release(same), 1u);
  EXPECT_EQ(CallSlot<RcResult>(conv, kQueryInterface, static_cast<const RcGuid*>(nullptr), &same), kInvalidArg);
  EXPECT_EQ(same, nullptr);

  // 16-bit to 24-bit: full scale is 32767 in and 8388607 out, so the low byte is not always 0.
  const uint8_t block[8] = {0x34, 0x12, 0xCC, 0xED, 0x00, 0x80, 0xFF, 0x7F};
  // 8 bytes are two stereo frames of 16 bits; at 3 bytes a sample they become 2 * 2 * 3 = 12
  // bytes.
  ASSERT_EQ(CallSlot<RcBool>(conv, 3, static_cast<const void*>(block), int32_t{8}, &err), 1);
  ASSERT_EQ(CallSlot<int32_t>(conv, 4), 12);
  const auto* got = CallSlot<const uint8_t*>(conv, 5);
  // Little-endian samples: 0x1234 is 4660, and 4660 * 8388607 / 32767 is about 1192996, or
  // 0x123424. Its negative gives 0xEDCBDC. The input -32768 would land below the range and is held
  // at -8388607, which is 0x800001.
  const uint8_t expect[12] = {0x24, 0x34, 0x12, 0xDC, 0xCB, 0xED, 0x01, 0x00, 0x80, 0xFF, 0xFF, 0x7F};
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(std::memcmp(got, expect, 12), 0);
  EXPECT_EQ(CallSlot<RcBool>(conv, 3, static_cast<const void*>(block), int32_t{-8}, &err), 0);

  void* owner = nullptr;
  EXPECT_EQ(CallSlot<RcBool>(conv, 7, static_cast<void**>(nullptr)), 0);
  // The owner comes back as the primary interface pointer with a reference added, hence the
  // Release two lines down.
  ASSERT_EQ(CallSlot<RcBool>(conv, 7, &owner), 1);
  EXPECT_EQ(owner, static_cast<void*>(plugin_));
  Release(owner);
  EXPECT_EQ(CallSlot<uint32_t>(conv, 8), 0u);
  CallSlot<void>(conv, 9, 5u);
  // Reaching 0 here shows that the queries above left no reference on the converter.
  EXPECT_EQ(Release(conv), 0u);
  EXPECT_EQ(host.Outstanding(), 0);
  EXPECT_EQ(host.capabilityCalls, 1);
  EXPECT_EQ(CallSlot<RcBool>(plugin_, 5, static_cast<IHostContext*>(nullptr), 0u), 1);
}

TEST_F(HostAbi, AttributeVendorAndCapabilitySlots) {
  void* attribute = Get(IID_IPluginAttribute);
  // The argument has its top bit set, so it also shows that all 32 bits pass through the call and
  // back unchanged.
  EXPECT_EQ(CallSlot<uint32_t>(attribute, 3, 0xCAFEF00Du), 0xCAFEF00Du);
  Release(attribute);

  void* vendor = Get(IID_IVendorInfo);
  EXPECT_EQ(std::string(CallSlot<const char*>(vendor, 3)), "Orva AG");
  EXPECT_EQ(CallSlot<RcBool>(vendor, 4), 0);
  CallSlot<void>(vendor, 5);
  Release(vendor);

  void* caps = Get(IID_ICapabilityQuery);
  EXPECT_EQ(CallSlot<RcBool>(caps, 3, 0u), 0);
  EXPECT_EQ(CallSlot<RcBool>(caps, 3, 1u), 1);
  EXPECT_EQ(CallSlot<RcBool>(caps, 3, 2u), 0);
  EXPECT_EQ(CallSlot<RcBool>(caps, 4, 1u, 1u), 0);
  Release(caps);
}

}  // namespace
