// CConvertorPlugin: the one plug-in object. It is static, never created or destroyed at run time;
// its six interfaces share one reference count and one QueryInterface.
#pragma once

#include <cstdint>

#include "plugin/com_object.h"
#include "plugin/interfaces.h"

class CConvertorPlugin final : public ComObject<CConvertorPlugin, IAudioPlugin, IConvertorFactory, IPluginAttribute,
                                                IConfigurable, IVendorInfo, ICapabilityQuery> {
  using Base = ComObject<CConvertorPlugin, IAudioPlugin, IConvertorFactory, IPluginAttribute, IConfigurable,
                         IVendorInfo, ICapabilityQuery>;
  friend Base;

 public:
  constexpr CConvertorPlugin() : Base(0) {}

  // IAudioPlugin
  const char* RC_CALL GetName() override;
  uint32_t RC_CALL GetKind() override;
  RcBool RC_CALL LoadSettings(IHostContext* context, uint32_t unused) override;
  RcBool RC_CALL SaveSettings() override;

  // IConvertorFactory
  uint32_t RC_CALL GetFactoryKind() override;
  RcBool RC_CALL CreateConverter(const PcmFormat* in, const PcmFormat* out, IConvertor** converter,
                                 IConvertorError** error) override;

  // IPluginAttribute
  uint32_t RC_CALL SetAttribute(uint32_t value) override;

  // IConfigurable
  RcBool RC_CALL Configure() override;

  // IVendorInfo
  const char* RC_CALL GetVendor() override;
  RcBool RC_CALL HasVendorOption() override;
  void RC_CALL ApplyVendorOption() override;

  // ICapabilityQuery
  RcBool RC_CALL HasCapability(uint32_t capability) override;
  RcBool RC_CALL HasCapabilityValue(uint32_t a, uint32_t b) override;

  uint32_t Attribute() const { return attribute_; }

 private:
  // IUnknown, shared by all six interfaces (ComObject). Neither AddRef nor Release ever destroys
  // anything.
  void* Interface(const RcGuid& iid);
  void LastReleased() {}

  uint32_t attribute_ = 0;  // written by SetAttribute, read by nothing else
};

// The module's plug-in object.
CConvertorPlugin& ThePlugin();

// The answers of the two exports.
RcBool PluginGetPrimaryAudioObject(IAudioPlugin** out);
int32_t PluginReadyToFinish();
