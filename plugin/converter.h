// CRawConvertor: the converter the host drives, one per pair of host formats. It describes the
// host's formats to the engine, opens an engine handle and converts each block that the host
// passes to Process into a block of output that the host then reads back.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/conv.h"
#include "plugin/com_object.h"
#include "plugin/interfaces.h"

class CRawConvertor final : public ComObject<CRawConvertor, IConvertor> {
  using Base = ComObject<CRawConvertor, IConvertor>;
  friend Base;

 public:
  // Takes a reference on `plugin`. Never fails outright; Ready() tells whether the engine opened.
  CRawConvertor(const PcmFormat& in, const PcmFormat& out, IAudioPlugin* plugin);
  bool Ready() const { return engine_ != nullptr; }

  RcBool RC_CALL Process(const void* data, int32_t byteCount, IConvertorError** error) override;
  int32_t RC_CALL GetOutputSize() override { return outputSize_; }
  const void* RC_CALL GetOutputData() override { return output_; }
  void RC_CALL Destroy(uint32_t flags) override;  // tears down once; bit 0 also frees
  RcBool RC_CALL GetPlugin(IAudioPlugin** plugin) override;
  uint32_t RC_CALL GetValue() override { return 0; }
  void RC_CALL SetValue(uint32_t) override {}

 private:
  ~CRawConvertor() = default;  // only Destroy ends a converter
  void* Interface(const RcGuid& iid);
  void LastReleased() { Destroy(1); }

  int32_t inBits_, inChannels_;
  int32_t outBits_, outChannels_;
  IAudioPlugin* plugin_;
  uint8_t* output_ = nullptr;  // the latest output (in block_) or null; valid until the next Process
  uint8_t* block_ = nullptr;   // at least twice the latest output size, kept while outputs fit
  uint64_t blockBytes_ = 0;
  int32_t outputSize_ = 0;
  ConvState* engine_ = nullptr;
  std::atomic<bool> tornDown_{false};  // Destroy has closed the engine and released the plug-in
};

enum class FormatSide { kInput, kOutput };

// Describes a host format to the engine. Mono and stereo always get their usual masks. Other
// counts carry the host's mask only when the host grants masks (capability 1); six channels are
// 5.1 unless an input names its own layout. Without masks the engine picks the default layout.
ConvFormat EngineFormat(const PcmFormat& f, bool hostGivesMasks, FormatSide side);

// Bytes per frame of a host format: container bytes (1, 2, 3, 3, 4 for 8, 16, 20, 24, 32 bits)
// times channels; 0 for a width outside those.
uint32_t HostFrameBytes(int32_t bitsPerSample, int32_t channels);
