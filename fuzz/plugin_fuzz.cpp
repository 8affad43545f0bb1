// The plug-in as a careless host drives it: random calls by slot on the plug-in object's six
// interfaces, on converters and on error objects, with null and odd arguments, any order of
// Destroy and Release, host contexts that give or refuse their services, and allocation failures
// in the plug-in and in the engine. Every answer must be one its slot documents, every byte the
// host is told about must be readable, and once the host has let go of everything it held, no
// reference, no object, no engine block and no host service may remain.
#include <climits>
#include <cstring>
#include <vector>

#include "engine/test_hooks.h"
#include "fuzz/bytes.h"
#include "fuzz/costly.h"
#include "plugin/converter.h"
#include "plugin/plugin_object.h"
#include "plugin/test_hooks.h"
#include "tests/support/private_registry.h"
#include "tests/support/slot_call.h"
#include "tests/support/test_host_context.h"

namespace {

using fuzz::Bytes;

// The 0 and the largest 32-bit rate stand beside ordinary ones so that creation also meets rates
// at both ends of the range.
constexpr uint32_t kRates[] = {8000, 11025, 22050, 44100, 48000, 96000, 192000, 768000, 1, 0, 4294967295u};
constexpr int32_t kBits[] = {8, 16, 20, 24, 32, 0, 12, -8};
constexpr uint32_t kMasks[] = {0, 0x3, 0x4, 0x7, 0x33, 0x3F, 0x60F, 0x63F, 0xFF};

// The order matters: PluginInterface follows entries 1 to 6, and the null at the end lets Query
// pass a null or made-up id.
const RcGuid* const kIids[] = {&IID_IUnknown,      &IID_IAudioPlugin,     &IID_IConvertorFactory,
                               &IID_IPluginAttribute, &IID_IConfigurable, &IID_IVendorInfo,
                               &IID_ICapabilityQuery, &IID_IConvertor,    &IID_IConvertorError,
                               &IID_IErrorExtra,   &IID_IHostAppInfo,     nullptr};

template <class T, size_t N>
T Pick(const T (&table)[N], uint8_t sel) {
  return table[sel % N];
}

bool IsBool(RcBool b) { return b == 0 || b == 1; }

// The plug-in object's interfaces, in the order of kIids[1..6].
void* PluginInterface(int k) {
  // Each cast moves the pointer to that base's own part of the object. Once it is a void pointer
  // the type is gone, so a slot call reaches the right table only because the cast came first.
  CConvertorPlugin& p = ThePlugin();
  switch (k % 6) {
    case 0: return static_cast<IAudioPlugin*>(&p);
    case 1: return static_cast<IConvertorFactory*>(&p);
    case 2: return static_cast<IPluginAttribute*>(&p);
    case 3: return static_cast<IConfigurable*>(&p);
    case 4: return static_cast<IVendorInfo*>(&p);
    default: return static_cast<ICapabilityQuery*>(&p);
  }
}

// refs is the host's own tally of references. The AddRef and Release steps compare it with the
// count the object returns, so every reference gained or given up must be entered here.
struct Held {
  void* iface;  // the converter's or error object's interface pointer
  int refs;
};

// Keeps the input by reference, so the Bytes object must outlive it. Each step spends one byte on
// the kind of call and further bytes on its arguments.
class Host {
 public:
  explicit Host(Bytes* b) : b_(*b) {}

  void Step() {
    switch (b_.U8() % 6) {
      case 0: PluginCall(); break;
      case 1: CreateConverter(); break;
      case 2: ConverterCall(); break;
      case 3: ErrorCall(); break;
      case 4: Context(); break;
      default:  // one injected failure for the next call
        // The armed count stays set through other kinds of step. CreateConverter and Process set
        // it back to 0 straight after their call, and Finish does so at the end.
        if (b_.U8() & 1) plugin::TestFailAllocation(b_.U8() % 4 + 1);
        else ConvTestFailAllocation(b_.U8() % 12 + 1);
    }
  }

  // The host lets go of everything it still holds.
  void Finish() {
    // Disarmed first, so that no injected failure strikes while references are given back.
    plugin::TestFailAllocation(0);
    ConvTestFailAllocation(0);
    for (Held& c : converters_) {
      while (c.refs-- > 0) CallSlot<uint32_t>(c.iface, 2);
    }
    for (Held& e : errors_) {
      while (e.refs-- > 0) CallSlot<uint32_t>(e.iface, 2);
    }
    // The releases go through changing interfaces, since all six must share one count: with 3
    // references left they use interfaces 3, 2 and 1.
    for (; pluginRefs_ > 0; --pluginRefs_) CallSlot<uint32_t>(PluginInterface(pluginRefs_), 2);
    // The host context is a member of this object, so the plug-in is handed a null one in its
    // place before this object ends and before outstanding services are counted.
    ThePlugin().LoadSettings(nullptr, 0);
  }

  TestHostContext host;

 private:
  // QueryInterface on any object: the answer is one of the three, and *out follows it.
  RcResult Query(void* iface, void** out) {
    const RcGuid* iid = Pick(kIids, b_.U8());
    RcGuid odd{};
    // A null id from the table is replaced half the time by one with only its first field set;
    // otherwise the null itself is passed.
    if (!iid && (b_.U8() & 1)) odd.data1 = b_.U32(), iid = &odd;
    const bool nullOut = (b_.U8() & 7) == 0;
    // An address no object can have shows whether the call wrote to *out: success must replace it
    // with a real pointer, and an unknown interface must replace it with null.
    void* sentinel = reinterpret_cast<void*>(1);
    if (out) *out = sentinel;
    const RcResult r = CallSlot<RcResult>(iface, 0, iid, nullOut ? nullptr : out);
    FUZZ_CHECK(r == kOk || r == kInvalidArg || r == kNoInterface);
    // A null out pointer must be refused whatever the id is, so the checks on *out below are not
    // reached in that case.
    if (nullOut) FUZZ_CHECK(r == kInvalidArg);
    if (r == kOk) FUZZ_CHECK(*out != nullptr && *out != sentinel);
    if (r == kNoInterface) FUZZ_CHECK(*out == nullptr);
    return nullOut ? kInvalidArg : r;
  }

  // Slots 0 to 2 are the reference calls common to all six interfaces, 3 to 6 go to Method.
  // pluginRefs_ counts only what the host gained, through whichever interface.
  void PluginCall() {
    void* iface = PluginInterface(b_.U8());
    const uint8_t slot = b_.U8() % 7;
    void* out = nullptr;
    switch (slot) {
      case 0:
        if (Query(iface, &out) == kOk) ++pluginRefs_;
        break;
      case 1:
        CallSlot<uint32_t>(iface, 1);
        ++pluginRefs_;
        break;
      case 2:
        // Released only while the host holds a reference, so it never gives up one that belongs to
        // somebody else.
        if (pluginRefs_ > 0) CallSlot<uint32_t>(iface, 2), --pluginRefs_;
        break;
      default: Method(iface, slot);
    }
    // Checked after every call: a count of 0 or 1 must answer 1, and 2 or more must answer 0.
    FUZZ_CHECK(PluginReadyToFinish() == (ThePlugin().RefCount() < 2 ? 1 : 0));
    if (b_.U8() == 0) {
      IAudioPlugin* primary = nullptr;
      FUZZ_CHECK(PluginGetPrimaryAudioObject(nullptr) == 0);
      FUZZ_CHECK(PluginGetPrimaryAudioObject(&primary) == 1 && primary == PluginInterface(0));
      // The primary object comes with a reference the host must give back later.
      ++pluginRefs_;
    }
  }

  // Slots 3 and up of the plug-in object's interfaces.
  void Method(void* iface, uint8_t slot) {
    // The interface is recognised by comparing addresses. A slot number with no line for that
    // interface, such as 5 on the factory, makes no call.
    CConvertorPlugin& p = ThePlugin();
    if (iface == static_cast<IAudioPlugin*>(&p)) {
      if (slot == 3) FUZZ_CHECK(CallSlot<const char*>(iface, 3) != nullptr);
      if (slot == 4) FUZZ_CHECK(CallSlot<uint32_t>(iface, 4) == 5);
      if (slot == 5) FUZZ_CHECK(CallSlot<RcBool>(iface, 5, b_.U8() & 1 ? &host : nullptr, b_.U32()) == 1);
      if (slot == 6) FUZZ_CHECK(CallSlot<RcBool>(iface, 6) == 1);
    } else if (iface == static_cast<IConvertorFactory*>(&p)) {
      if (slot == 3) FUZZ_CHECK(CallSlot<uint32_t>(iface, 3) == 1);
      if (slot == 4) CreateConverter();
    } else if (iface == static_cast<IPluginAttribute*>(&p)) {
      const uint32_t v = b_.U32();
      FUZZ_CHECK(CallSlot<uint32_t>(iface, 3, v) == v);
    } else if (iface == static_cast<IConfigurable*>(&p)) {
      FUZZ_CHECK(IsBool(CallSlot<RcBool>(iface, 3)));
    } else if (iface == static_cast<IVendorInfo*>(&p)) {
      if (slot == 3) FUZZ_CHECK(CallSlot<const char*>(iface, 3) != nullptr);
      if (slot == 4) FUZZ_CHECK(CallSlot<RcBool>(iface, 4) == 0);
      if (slot == 5) CallSlot<void>(iface, 5);
    } else {
      // Both arguments are read before the slot is looked at, so this branch uses the same eight
      // input bytes whichever slot was chosen.
      const uint32_t a = b_.U32(), c = b_.U32();
      if (slot == 3) FUZZ_CHECK(CallSlot<RcBool>(iface, 3, a) == (a == 1 ? 1 : 0));
      if (slot == 4) FUZZ_CHECK(CallSlot<RcBool>(iface, 4, a, c) == 0);
    }
  }

  PcmFormat FormatFrom() {
    PcmFormat f{};
    const uint8_t rate = b_.U8();
    // Byte 255 takes a raw 32-bit rate from the input; every other byte picks from the table.
    f.sampleRate = rate == 255 ? b_.U32() : Pick(kRates, rate);
    f.bitsPerSample = Pick(kBits, b_.U8());
    f.channels = static_cast<int32_t>(b_.U8() % 11) - 1;  // -1 .. 9
    const uint8_t mask = b_.U8();
    f.channelMask = mask == 255 ? b_.U32() : Pick(kMasks, mask);
    return f;
  }

  void CreateConverter() {
    PcmFormat in = FormatFrom(), out = FormatFrom();
    // A negative channel count is passed as 0, because -1 cast to unsigned would become
    // 4294967295. A pair judged too costly gets equal rates instead of being skipped, so the call
    // is still made.
    if (fuzz::Costly(in.sampleRate, out.sampleRate, 0, out.channels > 0 ? static_cast<uint32_t>(out.channels) : 0)) {
      in.sampleRate = out.sampleRate = 48000;
    }
    const uint8_t how = b_.U8();
    // Two distinct made-up addresses show which of the outputs the factory wrote.
    IConvertor* conv = reinterpret_cast<IConvertor*>(2);
    IConvertorError* err = reinterpret_cast<IConvertorError*>(3);
    void* factory = PluginInterface(1);
    // The low four bits of how each turn one argument into null: 1 the input format, 2 the output
    // format, 4 the converter, 8 the error.
    const RcBool ok = CallSlot<RcBool>(factory, 4, how & 1 ? nullptr : &in, how & 2 ? nullptr : &out,
                                       how & 4 ? nullptr : &conv, how & 8 ? nullptr : &err);
    plugin::TestFailAllocation(0);
    ConvTestFailAllocation(0);
    FUZZ_CHECK(IsBool(ok));
    // The error output must be written on every call that passes one, with null or with an object.
    if (!(how & 8)) FUZZ_CHECK(err != reinterpret_cast<IConvertorError*>(3));
    if (!(how & 8) && err) {
      FUZZ_CHECK(!ok && err->GetCode() == ERR_CHANNELS);
      errors_.push_back({static_cast<IConvertorError*>(err), 1});
    }
    if (!ok) {
      // A failed creation must leave the converter output as it was.
      if (!(how & 4)) FUZZ_CHECK(conv == reinterpret_cast<IConvertor*>(2));
      return;
    }
    // This also demands that a null converter argument is refused: with how = 4, conv keeps its
    // made-up address, and a success would fail here.
    FUZZ_CHECK(conv != nullptr && conv != reinterpret_cast<IConvertor*>(2));
    converters_.push_back({conv, 1});
  }

  void ConverterCall() {
    if (converters_.empty()) return;
    const size_t k = b_.U8() % converters_.size();
    // This reference dies when its entry is erased, so each erase below comes after the last use
    // of c.
    Held& c = converters_[k];
    void* out = nullptr;
    switch (b_.U8() % 10) {
      case 0:
        if (Query(c.iface, &out) == kOk) {
          // A converter has a single interface pointer, so a successful query must return the one
          // it was called on.
          FUZZ_CHECK(out == c.iface);
          ++c.refs;
        }
        break;
      case 1: FUZZ_CHECK(CallSlot<uint32_t>(c.iface, 1) == static_cast<uint32_t>(++c.refs)); break;
      case 2:
        FUZZ_CHECK(CallSlot<uint32_t>(c.iface, 2) == static_cast<uint32_t>(--c.refs));
        if (c.refs == 0) converters_.erase(converters_.begin() + static_cast<std::ptrdiff_t>(k));
        break;
      case 3: Process(c.iface); break;
      case 4:
      case 5: Output(c.iface); break;
      case 6:
        if (b_.U8() & 1) {  // frees the object whatever references remain: the host forgets it
          // Bit 0 of the argument asks for the memory to be freed; the other bits are random and
          // must not matter.
          CallSlot<void>(c.iface, 6, uint32_t{1} | (b_.U32() & ~1u));
          converters_.erase(converters_.begin() + static_cast<std::ptrdiff_t>(k));
        } else {
          // With bit 0 clear the entry stays in use and its count must be untouched: with 2
          // references before, a following AddRef must still return 3.
          CallSlot<void>(c.iface, 6, b_.U32() & ~1u);
        }
        break;
      case 7: {
        const bool nullOut = b_.U8() & 1;
        IAudioPlugin* p = nullptr;
        const RcBool ok = CallSlot<RcBool>(c.iface, 7, nullOut ? nullptr : &p);
        FUZZ_CHECK(ok == (nullOut ? 0 : 1));
        if (ok) {
          FUZZ_CHECK(p == PluginInterface(0));
          ++pluginRefs_;
        }
        break;
      }
      case 8: FUZZ_CHECK(CallSlot<uint32_t>(c.iface, 8) == 0); break;
      default: CallSlot<void>(c.iface, 9, b_.U32());
    }
  }

  void Process(void* iface) {
    const uint16_t bytes = b_.U16() % 2049;
    std::vector<uint8_t> block(bytes);
    size_t taken = 0;
    const uint8_t* raw = b_.Take(bytes, &taken);
    if (taken > 0) std::memcpy(block.data(), raw, taken);
    const uint8_t how = b_.U8();
    // The count may differ from the block. For 2000 bytes, how % 5 gives 1999 for 1, -2001 for 2
    // and INT32_MIN, which has no positive counterpart, for 3; otherwise the true size.
    int32_t count = bytes;
    if (how % 5 == 1) count = bytes > 0 ? bytes - 1 : 0;
    if (how % 5 == 2) count = -static_cast<int32_t>(bytes) - 1;
    if (how % 5 == 3) count = INT32_MIN;
    IConvertorError* err = nullptr;
    // The null choices are independent of the count, so a null block can come with a positive
    // size.
    const RcBool ok = CallSlot<RcBool>(iface, 3, how & 8 ? nullptr : block.data(), count,
                                       how & 16 ? nullptr : &err);
    plugin::TestFailAllocation(0);
    ConvTestFailAllocation(0);
    FUZZ_CHECK(IsBool(ok));
    if (err) {
      FUZZ_CHECK(err->GetCode() == ERR_PROCESS);
      errors_.push_back({static_cast<IConvertorError*>(err), 1});
    }
    if (ok) Output(iface);
  }

  // Every byte the converter says it holds is there to be read.
  void Output(void* iface) {
    const int32_t size = CallSlot<int32_t>(iface, 4);
    const uint8_t* data = CallSlot<const uint8_t*>(iface, 5);
    FUZZ_CHECK(size >= 0);
    if (!data) return;
    uint32_t sum = 0;
    // Touching each byte lets a memory checker notice a size larger than the buffer behind it.
    for (int32_t i = 0; i < size; ++i) sum += data[i];
    (void)sum;
  }

  void ErrorCall() {
    if (errors_.empty()) return;
    const size_t k = b_.U8() % errors_.size();
    Held& e = errors_[k];
    void* out = nullptr;
    switch (b_.U8() % 6) {
      case 0:
        if (Query(e.iface, &out) == kOk) {
          ++e.refs;  // every interface of the object shares its count
          // A different pointer is the object's second interface, which has its own slots, so slot
          // 3 means something else there than on e.iface.
          if (out != e.iface) FUZZ_CHECK(CallSlot<uint32_t>(out, 3) == 0);  // IErrorExtra
        }
        break;
      case 1: FUZZ_CHECK(CallSlot<uint32_t>(e.iface, 1) == static_cast<uint32_t>(++e.refs)); break;
      case 2:
        FUZZ_CHECK(CallSlot<uint32_t>(e.iface, 2) == static_cast<uint32_t>(--e.refs));
        if (e.refs == 0) errors_.erase(errors_.begin() + static_cast<std::ptrdiff_t>(k));
        break;
      case 3: FUZZ_CHECK(CallSlot<const char*>(e.iface, 3) != nullptr); break;
      case 4: {
        const uint32_t code = CallSlot<uint32_t>(e.iface, 4);
        // The list mixes errors from creation and from processing, so either code is right.
        FUZZ_CHECK(code == ERR_CHANNELS || code == ERR_PROCESS);
        break;
      }
      default: FUZZ_CHECK(CallSlot<uint32_t>(e.iface, 5) == 0);
    }
  }

  // The host context's answers change; LoadSettings hands it over (or a null one).
  void Context() {
    using A = TestHostContext::Answer;
    const A answers[] = {A::kGive, A::kGiveWithError, A::kRefuse, A::kNullWithSuccess};
    const uint8_t how = b_.U8();
    // Two bits of how choose each answer: 0x06 makes appInfo kRefuse and capability
    // kGiveWithError. Bit 0x40 passes a null context, yet the answers still change.
    host.appInfo = answers[how & 3];
    host.capability = answers[how >> 2 & 3];
    host.language = answers[how >> 4 & 3];
    host.grantedCapability = b_.U8() & 1 ? 1 : b_.U32();
    ThePlugin().LoadSettings(how & 0x40 ? nullptr : &host, 0);
  }

  Bytes& b_;
  int pluginRefs_ = 0;
  std::vector<Held> converters_;
  std::vector<Held> errors_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static PrivateRegistry store;  // LoadSettings and SaveSettings never touch the user's settings
  Bytes b(data, size);
  // The plug-in object outlives a single input, so the count is compared with its value at the
  // start, not with a fixed number.
  const int32_t start = ThePlugin().RefCount();
  {
    // The inner scope destroys the host before the final counts, so nothing it owns can hide in
    // them.
    Host h(&b);
    // The cap of 100 steps bounds the time one long input can take.
    for (int step = 0; step < 100 && !b.empty(); ++step) h.Step();
    h.Finish();
    FUZZ_CHECK(h.host.Outstanding() == 0);
  }
  FUZZ_CHECK(ThePlugin().RefCount() == start);
  FUZZ_CHECK(plugin::TestLiveAllocations() == 0);
  FUZZ_CHECK(ConvTestLiveAllocations() == 0);
  return 0;
}
