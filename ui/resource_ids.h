// Numbers of the plug-in's resources and of the configuration dialog's controls. The resource
// script (rawconv.rc) writes the same numbers.
#pragma once

namespace ui {

constexpr unsigned kLanguageTable = 3004;  // type "NLSDATA": the translations (nls/languages.txt)
constexpr unsigned kConfigDialog = 3005;   // the dialog template "Configure Convertor"
constexpr unsigned kStringPlayback = 1;    // "Playback"
constexpr unsigned kStringOther = 2;       // "Other purposes"

// Controls of the dialog, in template order.
constexpr int kPurposeList = 3009;
constexpr int kMethodStretch = 3002;
constexpr int kMethodLinear = 3003;
constexpr int kMethodSinc = 3005;
constexpr int kQualityField = 3007;
constexpr int kQualitySpin = 3008;

}  // namespace ui
