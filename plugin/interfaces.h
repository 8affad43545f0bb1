// The binary contract between the plug-in and its host.
//
// Every interface is an abstract struct whose pure virtual methods appear in the host's slot order:
// slots 0-2 are QueryInterface, AddRef and Release, the interface's own methods follow. Never
// reorder, insert or remove a method, and never give an interface a destructor: a virtual one adds
// slots. Each interface's identifier sits right under it. Methods use RC_CALL (__stdcall on 32-bit
// Windows, the platform default elsewhere). Booleans crossing the boundary are one byte (RcBool);
// any non-zero byte from the host counts as true.
//
// QueryInterface answers kOk, kInvalidArg for a null out pointer, or kNoInterface (with a null
// result) for an identifier the object does not implement. Objects handed out through out pointers
// carry one reference that belongs to the receiver.
//
// A host's life with the plug-in (examples/host_example.cpp does all of it):
//   1. load the library and call the export GetPrimaryAudioObject: the plug-in object (+1 ref);
//   2. LoadSettings(context, 0) hands over the host context (it may be null: then the plug-in
//      asks nothing of the host and takes channel masks as absent);
//   3. QueryInterface for IConvertorFactory, and CreateConverter for each pair of formats;
//   4. Process each block in order, reading GetOutputSize bytes from GetOutputData after every
//      call that answers true; a call that answers false without an error object took its block
//      all the same, so the host goes on feeding;
//   5. Release the converter, the factory and the plug-in object, and unload the library once
//      ReadyToFinish answers 1.
// A host cannot flush: the contract has no call for the end of a stream, so the frames that the
// converter still holds back when the host stops feeding (the resampler's reach, a down-mix's
// limiter look-ahead: some milliseconds) are never delivered. A converter serves one stream.
//
// Error objects (IConvertorError) carry a code and nothing else: their messages are empty by
// contract ("" from GetMessage, never null), their detail is 0 and they offer no IErrorExtra. The
// codes are ERR_CHANNELS and ERR_PROCESS, below.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/abi.h"

using RcBool = uint8_t;
using RcResult = uint32_t;

constexpr RcResult kOk = 0;
constexpr RcResult kInvalidArg = 0x80070057u;
constexpr RcResult kNoInterface = 0x80004002u;

// 16-byte interface identifier, compared bytewise.
struct RcGuid {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
};

inline bool SameGuid(const RcGuid& a, const RcGuid& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The host's format record (read-only to the plug-in). Bytes of a frame: channels x 1, 2, 3
// (20 and 24 bits), or 4; 8-bit samples are unsigned, the others signed little-endian.
struct PcmFormat {
  uint32_t sampleRate;    // frames per second
  int32_t bitsPerSample;  // 8, 16, 20, 24 or 32
  int32_t channels;       // channels per frame; the factory accepts 1..8
  uint32_t channelMask;   // speaker mask, 0 when the host gives none
};

struct IRcUnknown {
  virtual RcResult RC_CALL QueryInterface(const RcGuid* iid /*in*/, void** out /*out, +1 ref*/) = 0;
  virtual uint32_t RC_CALL AddRef() = 0;   // the count after the increment
  virtual uint32_t RC_CALL Release() = 0;  // the count after the decrement
};
constexpr RcGuid IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

struct IConvertorError;
struct IConvertor;

// ---- Host side: what the plug-in asks of the host context --------------------------------------

// The host context itself: only QueryInterface (slot 0) is ever called on it.
struct IHostContext : IRcUnknown {};

struct IHostAppInfo : IRcUnknown {
  virtual void RC_CALL Reserved3() = 0;                // never called by the plug-in
  virtual const char* RC_CALL GetKeyName1() = 0;       // slot 4: NUL-terminated, owned by the host
  virtual void RC_CALL Reserved5() = 0;                // never called by the plug-in
  virtual const char* RC_CALL GetKeyName2() = 0;       // slot 6: NUL-terminated, owned by the host
};
constexpr RcGuid IID_IHostAppInfo = {0xC86F7224, 0x343C, 0x4577,
                                     {0xBF, 0x6D, 0x12, 0xFA, 0x51, 0x7A, 0x0A, 0xA2}};

struct IHostLanguage : IRcUnknown {
  virtual void RC_CALL Reserved3() = 0;             // never called by the plug-in
  virtual uint32_t RC_CALL GetLanguageId() = 0;     // slot 4: low 16 bits are a Windows LANGID
};
constexpr RcGuid IID_IHostLanguage = {0xFEFB0CDF, 0xC033, 0x4BBC,
                                      {0x8A, 0x0A, 0x9F, 0x11, 0x31, 0x88, 0xDB, 0x71}};

// Implemented by the host context's services and by the plug-in object alike.
struct ICapabilityQuery : IRcUnknown {
  virtual RcBool RC_CALL HasCapability(uint32_t capability) = 0;               // slot 3
  virtual RcBool RC_CALL HasCapabilityValue(uint32_t a, uint32_t b) = 0;       // slot 4
};
constexpr RcGuid IID_ICapabilityQuery = {0x6860492D, 0xA637, 0x4932,
                                         {0xB9, 0xDF, 0xD5, 0x75, 0xE8, 0x1D, 0x1E, 0x32}};

// ---- Plug-in side: the plug-in object's interfaces ---------------------------------------------

struct IAudioPlugin : IRcUnknown {
  virtual const char* RC_CALL GetName() = 0;                                   // slot 3
  virtual uint32_t RC_CALL GetKind() = 0;                                      // slot 4: 5
  // slot 5: keeps `context` (also a null one) as the module's host context; always true.
  virtual RcBool RC_CALL LoadSettings(IHostContext* context /*in, not retained*/, uint32_t unused) = 0;
  virtual RcBool RC_CALL SaveSettings() = 0;                                   // slot 6: always true
};
constexpr RcGuid IID_IAudioPlugin = {0x0D7EA5C4, 0xDAF9, 0x4738,
                                     {0xBB, 0x57, 0xEE, 0xFD, 0xE3, 0x9C, 0xFF, 0x8C}};

struct IConvertorFactory : IRcUnknown {
  virtual uint32_t RC_CALL GetFactoryKind() = 0;                               // slot 3: 1
  // slot 4: true with a converter (+1 ref) for a pair the plug-in converts. False on failure, and
  // *converter is then left as passed: for a null `converter`, for a pair it does not convert (a
  // width other than 8, 16, 20, 24 or 32 bits, a rate of 0, a layout pair without a mix) and when
  // memory runs short. *error is cleared first when error is not null, and receives an error
  // object (+1 ref, code ERR_CHANNELS) for a channel count outside 1..8 or a null format record,
  // and for nothing else.
  virtual RcBool RC_CALL CreateConverter(const PcmFormat* in /*in*/, const PcmFormat* out /*in*/,
                                         IConvertor** converter /*out, +1 ref*/,
                                         IConvertorError** error /*out, may be null*/) = 0;
};
constexpr RcGuid IID_IConvertorFactory = {0xAB16A32C, 0xF6B0, 0x4C31,
                                          {0x98, 0x93, 0x36, 0x94, 0x2D, 0x66, 0x05, 0x71}};

struct IPluginAttribute : IRcUnknown {
  virtual uint32_t RC_CALL SetAttribute(uint32_t value) = 0;  // slot 3: stores and returns value
};
constexpr RcGuid IID_IPluginAttribute = {0xE4BCA11F, 0x3166, 0x48A4,
                                         {0x9F, 0xDA, 0xFB, 0x48, 0x95, 0xC9, 0x3C, 0x0F}};

struct IConfigurable : IRcUnknown {
  virtual RcBool RC_CALL Configure() = 0;  // slot 3: modal dialog; true when closed with OK
};
constexpr RcGuid IID_IConfigurable = {0xF50907A0, 0xC032, 0x4935,
                                      {0xA3, 0xE0, 0x83, 0x20, 0x03, 0xE4, 0x4F, 0x06}};

struct IVendorInfo : IRcUnknown {
  virtual const char* RC_CALL GetVendor() = 0;        // slot 3
  virtual RcBool RC_CALL HasVendorOption() = 0;       // slot 4: always false
  virtual void RC_CALL ApplyVendorOption() = 0;       // slot 5: does nothing
};
constexpr RcGuid IID_IVendorInfo = {0x1446D8C0, 0x3989, 0x4143,
                                    {0x86, 0xB4, 0xD5, 0x85, 0xA9, 0x6E, 0xF8, 0xAE}};

// ---- Converter and error objects ---------------------------------------------------------------

struct IConvertor : IRcUnknown {
  // slot 3: converts one block of whole frames in the input format (a partial frame at the end
  // is ignored); the result is read with slots 4 and 5. `error` may be null.
  // True: GetOutputSize bytes of output wait at GetOutputData (possibly fewer than the block's
  // share while the converter fills its history).
  // False without an error object: no output for this block. That is no failure when the block
  // yields no output yet (a resampling block under about 80 frames, the first blocks of a
  // down-mix while its limiter fills its window): the block was taken in, and its frames come out
  // with later blocks, so the host goes on feeding. False is also the answer for a byte count of
  // 0 or less, a null `data`, a converter whose engine did not open, and memory running short; a
  // host tells these apart by its own arguments, not by the answer.
  // ERR_PROCESS is the code for Process on a converter that is not ready; the converters that
  // CreateConverter hands out are ready from the start, so this plug-in never stores one.
  virtual RcBool RC_CALL Process(const void* data /*in*/, int32_t byteCount,
                                 IConvertorError** error /*out, may be null*/) = 0;
  // slot 4: bytes of the latest output: 0 after a block that yielded none; a call refused for its
  // arguments (a byte count of 0 or less, null data), or whose block the engine could not take,
  // leaves the previous answer.
  virtual int32_t RC_CALL GetOutputSize() = 0;
  // slot 5: the latest output, valid until the next Process; null before the first output and
  // after a block that yielded none.
  virtual const void* RC_CALL GetOutputData() = 0;
  virtual void RC_CALL Destroy(uint32_t flags) = 0;    // slot 6: bit 0 frees the object's memory
  virtual RcBool RC_CALL GetPlugin(IAudioPlugin** plugin /*out, +1 ref*/) = 0;  // slot 7
  virtual uint32_t RC_CALL GetValue() = 0;             // slot 8: always 0
  virtual void RC_CALL SetValue(uint32_t value) = 0;   // slot 9: does nothing
};
constexpr RcGuid IID_IConvertor = {0xCB403C0D, 0x7E0E, 0x4323,
                                   {0x8F, 0x0C, 0xE6, 0xD1, 0x15, 0xA4, 0xE5, 0x9B}};

struct IConvertorError : IRcUnknown {
  virtual const char* RC_CALL GetMessage() = 0;  // slot 3: never null; "" (empty by contract)
  virtual uint32_t RC_CALL GetCode() = 0;        // slot 4
  virtual uint32_t RC_CALL GetDetail() = 0;      // slot 5: 0
};
constexpr RcGuid IID_IConvertorError = {0xC6D81A4A, 0xA3CB, 0x4D32,
                                        {0x9B, 0xB9, 0xB3, 0x70, 0xBC, 0x4E, 0xDE, 0x6C}};

struct IErrorExtra : IRcUnknown {
  virtual uint32_t RC_CALL GetExtra() = 0;  // slot 3
};
constexpr RcGuid IID_IErrorExtra = {0x3CCD01A1, 0x474C, 0x4517,
                                    {0xA9, 0xC4, 0xD1, 0xE3, 0x0D, 0x62, 0x92, 0x2B}};

constexpr uint32_t ERR_CHANNELS = 0x80000009u;  // a channel count outside 1..8
constexpr uint32_t ERR_PROCESS = 0x80000018u;   // Process on a converter that is not ready

// ---- Exports (plain C linkage, cdecl, undecorated) ---------------------------------------------

// Stores the plug-in object's IAudioPlugin pointer (+1 ref) in *out; false for a null out.
using GetPrimaryAudioObjectFn = RcBool(RC_CDECL*)(IAudioPlugin** out);
// 1 while fewer than two references on the plug-in object remain, else 0.
using ReadyToFinishFn = int32_t(RC_CDECL*)();
constexpr const char* kExportGetPrimaryAudioObject = "ORVA_PLUGIN_GetPrimaryAudioObject";
constexpr const char* kExportReadyToFinish = "ORVA_PLUGIN_ReadyToFinish";
