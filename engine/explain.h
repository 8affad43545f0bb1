// The checks of an open with their reasons: ConvCheck, ConvOpen and ConvExplain share them, so a
// refusal is explained by the check that made it.
#pragma once

#include "engine/conv.h"

// The first check of ConvCheck that the triple fails, or kConvReasonNone.
ConvReason ConvCheckReason(const ConvFormat* in, const ConvFormat* out, const ConvOptions* options);

// ConvOpen with the reason of its answer in *reason (kConvReasonNone when it opened). `handle`
// and `reason` are not null.
ConvResult ConvOpenWithReason(ConvState** handle, uint32_t levelPreset, const ConvFormat* in, const ConvFormat* out,
                              const ConvOptions* options, ConvReason* reason);
