// The plug-in library loaded at run time, with its two exports, as a host sees it.
#pragma once

#include <cstdio>

#include "plugin/interfaces.h"
#include "platform/dynlib.h"

struct PluginLibrary {
  static inline const char* path = nullptr;

  PluginLibrary() {
    handle = platform::LoadLibraryFile(path);
    if (!handle) return;
    getPrimary = reinterpret_cast<GetPrimaryAudioObjectFn>(
        platform::LibrarySymbol(handle, kExportGetPrimaryAudioObject));
    readyToFinish =
        reinterpret_cast<ReadyToFinishFn>(platform::LibrarySymbol(handle, kExportReadyToFinish));
  }
  ~PluginLibrary() { platform::CloseLibrary(handle); }
  PluginLibrary(const PluginLibrary&) = delete;
  PluginLibrary& operator=(const PluginLibrary&) = delete;

  void* handle = nullptr;
  GetPrimaryAudioObjectFn getPrimary = nullptr;
  ReadyToFinishFn readyToFinish = nullptr;
};
