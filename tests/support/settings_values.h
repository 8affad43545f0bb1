// The four settings variables as one value, for tests that set and check them together.
#pragma once

#include <cstdint>
#include <vector>

#include "settings/settings.h"

// Method, SincQuality, Method_Play, SincQuality_Play, in that order.
inline void SetSettings(int32_t method, int32_t quality, int32_t methodPlay, int32_t qualityPlay) {
  settings::Method = method;
  settings::SincQuality = quality;
  settings::Method_Play = methodPlay;
  settings::SincQuality_Play = qualityPlay;
}

inline std::vector<int32_t> SettingsValues() {
  return {settings::Method, settings::SincQuality, settings::Method_Play, settings::SincQuality_Play};
}
