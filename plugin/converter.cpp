#include "plugin/converter.h"

#include <limits>

#include "plugin/error_object.h"
#include "plugin/host_services.h"
#include "plugin/memory.h"

namespace {

constexpr uint32_t kMaskMono = 0x4;       // front centre
constexpr uint32_t kMaskStereo = 0x3;     // front left, front right
constexpr uint32_t kMaskFivePointOne = 0x3F;
constexpr uint32_t kCapabilityMasks = 1;  // the host passes speaker masks for multichannel formats

}  // namespace

ConvFormat EngineFormat(const PcmFormat& f, bool hostGivesMasks, FormatSide side) {
  ConvFormat c{};
  c.tag = kConvTagPcm;
  c.channels = static_cast<uint16_t>(f.channels);
  c.sampleRate = f.sampleRate;
  c.bitsPerSample = static_cast<uint16_t>(f.bitsPerSample);
  c.channelMask = 0;
  if (f.channels == 1) {
    c.channelMask = kMaskMono;
  } else if (f.channels == 2) {
    c.channelMask = kMaskStereo;
  } else if (hostGivesMasks) {
    c.tag = kConvTagExtensible;
    c.channelMask = f.channelMask;
    if (f.channels == 6 && (side == FormatSide::kOutput || c.channelMask == 0)) {
      c.channelMask = kMaskFivePointOne;
    }
  }
  return c;
}

uint32_t HostFrameBytes(int32_t bitsPerSample, int32_t channels) {
  uint32_t container = 0;
  switch (bitsPerSample) {
    case 8: container = 1; break;
    case 16: container = 2; break;
    case 20:
    case 24: container = 3; break;
    case 32: container = 4; break;
    default: return 0;
  }
  return channels > 0 ? container * static_cast<uint32_t>(channels) : 0;
}

CRawConvertor::CRawConvertor(const PcmFormat& in, const PcmFormat& out, IAudioPlugin* plugin)
    : Base(1),
      inBits_(in.bitsPerSample),
      inChannels_(in.channels),
      outBits_(out.bitsPerSample),
      outChannels_(out.channels),
      plugin_(plugin) {
  plugin_->AddRef();
  const bool masks = plugin::HostHasCapability(kCapabilityMasks);
  const ConvFormat engineIn = EngineFormat(in, masks, FormatSide::kInput);
  const ConvFormat engineOut = EngineFormat(out, masks, FormatSide::kOutput);
  const ConvOptions options{};
  if (ConvCheck(&engineIn, &engineOut, &options) != kConvOk) return;
  ConvOpen(&engine_, kConvLevelUnity, &engineIn, &engineOut, &options);  // a failure leaves engine_ null
}

void* CRawConvertor::Interface(const RcGuid& iid) {
  return SameGuid(iid, IID_IUnknown) || SameGuid(iid, IID_IConvertor) ? static_cast<IConvertor*>(this) : nullptr;
}

RcBool RC_CALL CRawConvertor::Process(const void* data, int32_t byteCount, IConvertorError** /*error*/) {
  // A negative count would become a negative frame count: refused like an empty block.
  if (byteCount <= 0) return 0;
  if (!engine_) return 0;
  const uint32_t inFrameBytes = HostFrameBytes(inBits_, inChannels_);
  const uint32_t outFrameBytes = HostFrameBytes(outBits_, outChannels_);
  if (!data || inFrameBytes == 0 || outFrameBytes == 0) return 0;

  void* inputCell = const_cast<void*>(data);
  const uint32_t frames = static_cast<uint32_t>(byteCount) / inFrameBytes;  // a partial frame is ignored
  const ConvBuffer input{&inputCell, frames, frames, 1};
  uint64_t predicted = 0;
  if (ConvFeed(engine_, &input, 0, 0, 0, 0, &predicted) != kConvOk) return 0;

  // The previous output is gone for the host from here on; its block stays for reuse.
  output_ = nullptr;
  outputSize_ = 0;
  // The host reads the size as a signed 32-bit count, and the buffer is twice that size.
  const uint64_t bytes = predicted * outFrameBytes;
  if (predicted == 0 || bytes > static_cast<uint64_t>(std::numeric_limits<int32_t>::max() / 2)) return 0;
  if (bytes * 2 > blockBytes_) {
    // Only a block that grows is allocated again: a steady stream reuses the one it has.
    plugin::Free(block_);
    blockBytes_ = 0;
    block_ = static_cast<uint8_t*>(plugin::Allocate(static_cast<size_t>(bytes) * 2));
    if (!block_) return 0;
    blockBytes_ = bytes * 2;
  }
  output_ = block_;

  ConvBuffer result{reinterpret_cast<void**>(&output_), 0, static_cast<uint32_t>(predicted), 1};
  uint32_t tags[2] = {0, 0};
  uint8_t morePending = 0;
  if (ConvRead(engine_, &result, tags, &morePending) != kConvOk) {
    output_ = nullptr;
    return 0;
  }
  // What the read wrote, never more: the host is not handed bytes that nothing wrote.
  outputSize_ = static_cast<int32_t>(result.frames * outFrameBytes);
  return 1;
}

void RC_CALL CRawConvertor::Destroy(uint32_t flags) {
  // The teardown runs once, however the host ends the converter: a Destroy(0) followed by the
  // last Release must not drop the plug-in's reference twice.
  if (!tornDown_.exchange(true)) {
    if (engine_) ConvClose(&engine_);
    plugin::Free(block_);
    block_ = nullptr;
    blockBytes_ = 0;
    output_ = nullptr;
    outputSize_ = 0;
    plugin_->Release();
  }
  if (flags & 1) {
    this->~CRawConvertor();
    plugin::Free(this);
  }
}

RcBool RC_CALL CRawConvertor::GetPlugin(IAudioPlugin** plugin) {
  if (!plugin) return 0;
  *plugin = plugin_;
  plugin_->AddRef();
  return 1;
}
