#include "plugin/plugin_object.h"

#include "plugin/converter.h"
#include "plugin/error_object.h"
#include "plugin/host_services.h"
#include "plugin/memory.h"
#include "platform/dialog.h"
#include "settings/settings.h"
#include "ui/config_dlg.h"

namespace {

// Constant-initialised: nothing runs at load time.
CConvertorPlugin g_plugin;

constexpr uint32_t kPluginKind = 5;
constexpr uint32_t kFactoryKind = 1;
constexpr uint32_t kOwnCapability = 1;  // the one capability the plug-in grants

bool ChannelsInRange(int32_t channels) { return channels >= 1 && channels <= 8; }

// The settings key's names: the host's two key names and the plug-in's display name.
class HostKeyNames final : public settings::KeyNames {
 public:
  HostKeyNames(IHostAppInfo* info, CConvertorPlugin* plugin) : info_(info), plugin_(plugin) {}
  const char* First() override { return info_->GetKeyName1(); }
  const char* Second() override { return info_->GetKeyName2(); }
  const char* Third() override { return plugin_->GetName(); }

 private:
  IHostAppInfo* info_;
  CConvertorPlugin* plugin_;
};

}  // namespace

CConvertorPlugin& ThePlugin() { return g_plugin; }

RcBool PluginGetPrimaryAudioObject(IAudioPlugin** out) {
  if (!out) return 0;
  *out = static_cast<IAudioPlugin*>(&g_plugin);
  g_plugin.AddRef();
  return 1;
}

int32_t PluginReadyToFinish() { return g_plugin.RefCount() < 2 ? 1 : 0; }

void* CConvertorPlugin::Interface(const RcGuid& iid) {
  // The host contract fixes this comparison order; IUnknown answers with the factory.
  if (SameGuid(iid, IID_IUnknown) || SameGuid(iid, IID_IConvertorFactory)) return static_cast<IConvertorFactory*>(this);
  if (SameGuid(iid, IID_IPluginAttribute)) return static_cast<IPluginAttribute*>(this);
  if (SameGuid(iid, IID_IAudioPlugin)) return static_cast<IAudioPlugin*>(this);
  if (SameGuid(iid, IID_IConfigurable)) return static_cast<IConfigurable*>(this);
  if (SameGuid(iid, IID_IVendorInfo)) return static_cast<IVendorInfo*>(this);
  if (SameGuid(iid, IID_ICapabilityQuery)) return static_cast<ICapabilityQuery*>(this);
  return nullptr;
}

const char* RC_CALL CConvertorPlugin::GetName() { return "Avrel audio RAW convertor"; }
uint32_t RC_CALL CConvertorPlugin::GetKind() { return kPluginKind; }

RcBool RC_CALL CConvertorPlugin::LoadSettings(IHostContext* context, uint32_t /*unused*/) {
  plugin::SetHostContext(context);
  plugin::WithHostService<IHostAppInfo>(IID_IHostAppInfo, [&](IHostAppInfo* info) {
    HostKeyNames names(info, this);
    settings::LoadValues(names);
  });
  return 1;  // nothing is reported to the host, whatever was read
}

RcBool RC_CALL CConvertorPlugin::SaveSettings() {
  plugin::WithHostService<IHostAppInfo>(IID_IHostAppInfo, [&](IHostAppInfo* info) {
    HostKeyNames names(info, this);
    settings::SaveValues(names);
  });
  return 1;
}

uint32_t RC_CALL CConvertorPlugin::GetFactoryKind() { return kFactoryKind; }

RcBool RC_CALL CConvertorPlugin::CreateConverter(const PcmFormat* in, const PcmFormat* out,
                                                 IConvertor** converter, IConvertorError** error) {
  if (error) *error = nullptr;
  if (!converter) return 0;
  // A missing format record cannot describe a channel count, so it fails the same test.
  if (!in || !out || !ChannelsInRange(in->channels) || !ChannelsInRange(out->channels)) {
    StoreError(error, ERR_CHANNELS);
    return 0;
  }
  CRawConvertor* made = plugin::New<CRawConvertor>(*in, *out, static_cast<IAudioPlugin*>(this));
  if (!made) return 0;
  if (!made->Ready()) {
    made->Release();  // the engine refused the pair or failed to open; no error object
    return 0;
  }
  *converter = made;  // the reference its construction gave it
  return 1;
}

uint32_t RC_CALL CConvertorPlugin::SetAttribute(uint32_t value) {
  attribute_ = value;
  return value;
}

// The dialog comes from this library's own resources and runs with no owner window; it lives for
// the call only. Where there is no window system it shows nothing and ends as cancelled.
RcBool RC_CALL CConvertorPlugin::Configure() {
  try {
    CConfigDlg dialog(&plugin::HostLanguageId);
    return dialog.DoModal() == platform::kDialogOk ? 1 : 0;
  } catch (...) {
    return 0;  // nothing may be thrown to the host; a dialog that failed was not confirmed
  }
}

const char* RC_CALL CConvertorPlugin::GetVendor() { return "Orva AG"; }
RcBool RC_CALL CConvertorPlugin::HasVendorOption() { return 0; }
void RC_CALL CConvertorPlugin::ApplyVendorOption() {}

RcBool RC_CALL CConvertorPlugin::HasCapability(uint32_t capability) {
  return capability == kOwnCapability ? 1 : 0;
}
RcBool RC_CALL CConvertorPlugin::HasCapabilityValue(uint32_t, uint32_t) { return 0; }
