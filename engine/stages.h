// The stage lifecycle (routine-table slots 0-2) and the optional stages' hooks.
#pragma once

#include "engine/conv_state.h"

// An optional stage: its lifecycle and, where it has one, its own count function. A stage that
// this build lacks has empty hooks, and a conversion that needs it is refused at open
// (kConvNeedsStage). Each stage fills its hooks when it is added.
struct ConvStageHooks {
  ConvResult (*init)(ConvState* state);  // allocates; on failure leaves nothing allocated
  void (*reset)(ConvState* state);
  void (*release)(ConvState* state);     // safe after a failed or a missing init
  ConvCountFn frames;
};

// The mode table (engine/mix/modes.h) names the mix stages' hooks for each mode.
extern const ConvStageHooks kResamplerHooks;  // rates differ
extern const ConvStageHooks kLimiterHooks;    // limiting
extern const ConvStageHooks kUpmixHooks;      // route and up-mix; frames: the steered up-mix's count
extern const ConvStageHooks kDownmixHooks;    // matrix mix, down-mix and the one-speaker pick
extern const ConvStageHooks kSpatialHooks;    // virtual surround

// Slots 0-2. InitStages stops at the first failure with every stage released again.
ConvResult InitStages(ConvState* state, const ConvFormat* in, const ConvFormat* out);
ConvResult ResetStages(ConvState* state);
ConvResult FreeStages(ConvState* state);
