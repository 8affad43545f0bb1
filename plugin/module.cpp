// The library's two exports: plain C linkage, cdecl, undecorated. Nothing else is exported.
#include "plugin/interfaces.h"
#include "plugin/plugin_object.h"

RC_EXPORT RcBool RC_CDECL ORVA_PLUGIN_GetPrimaryAudioObject(IAudioPlugin** out) {
  return PluginGetPrimaryAudioObject(out);
}

RC_EXPORT int32_t RC_CDECL ORVA_PLUGIN_ReadyToFinish() { return PluginReadyToFinish(); }
