// Refusals in words.
#include "engine/explain.h"

namespace {

// Indexed by ConvReason.
constexpr const char* kTexts[] = {
    "the conversion is accepted",
    "a format or options record is missing",
    "channel counts must lie in 1..8",
    "sample widths must be 8, 16, 20, 24 or 32 bits",
    "a sample rate of 0",
    "virtual surround modes need stereo output",
    "speaker pick modes need mono output",
    "the picked speaker is not in the input's speaker mask",
    "float samples must be 32 bits wide",
    "the channel counts differ but no mix stage is built for these masks and this mode",
    "a mixed format's speaker mask must have one bit per channel",
    "there is no mixing matrix for this pair of speaker layouts",
    "the peak limiter cannot run at this output sample rate",
    "the resampling filter for these sample rates would be too large",
    "copying by position and the steered up-mix need known speaker layouts",
    "the mix stage cannot run at this sample rate: its delay lines would be too large",
    "this conversion needs a processing stage that is not available yet",
    "not enough memory",
    "the conversion's buffers would be too large",
};
// The array takes its length from its initialisers, so a reason added without a text stops the
// build here. Only the number is compared: the order must still follow ConvReason by hand.
static_assert(sizeof(kTexts) / sizeof(kTexts[0]) == kConvReasonCount, "one text per reason");

}  // namespace

// Makes a real open rather than repeating its checks. The text handed back is a constant string,
// which the caller must not free.
ConvResult ConvExplain(uint32_t levelPreset, const ConvFormat* in, const ConvFormat* out, const ConvOptions* options,
                       ConvReason* reason, const char** text) {
  // Tested before the open, so this return has nothing to release.
  if (!reason || !text) return kConvBadArgument;
  ConvState* handle = nullptr;
  const ConvResult result = ConvOpenWithReason(&handle, levelPreset, in, out, options, reason);
  // The open served only for its answer, so the state is closed here whatever the result was.
  ConvClose(&handle);
  *text = kTexts[*reason];
  return result;
}
