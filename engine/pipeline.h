// The pipeline builder: which stages a conversion needs, in which order, and the routines and
// count functions that run them.
#pragma once

#include "engine/conv_state.h"

// Fills the stage pointers, the stage flags, the stage list and resampleChannels of `state` from
// the level preset, the working formats (masks already defaulted) and state->options, taking the
// stage routines from the handle's routine table and the mode's traits from the mode table
// (engine/mix/modes.h); mode 0 becomes 2 or 5 when a mix stage is built. kConvNeedsStage when a
// stage the conversion needs has no routine or no lifecycle in this build, else kConvOk.
ConvResult BuildPipeline(ConvState* state, uint32_t levelPreset, const ConvFormat* in, const ConvFormat* out);

// Whether the built pipeline can run: the reason for a shape that no stage can carry (a float
// format of another width than 32; channel counts that differ without a mix stage; a mix stage over
// a mask whose bit count is not its channel count), else kConvReasonNone.
ConvReason CheckPipeline(const ConvState* state);

// The block that holds the stages' output when the post stage runs: the last listed stage's
// output, or the decoded block when no stage is listed.
ConvBuffer* ConvFinalBlock(ConvState* state);

// The pass-through post stage and count function: no change, n frames in, n frames out.
ConvResult PassThrough(ConvState* state, ConvBuffer* source, ConvBuffer* destination);
ConvResult PassThroughFrames(ConvState* state, uint32_t in, uint8_t endOfInput, uint64_t* frames);
// Count function of every mix stage but the steered up-mix: all n frames in front of the mix stage
// (mixPending becomes n) are expected to come out at the next read, for which `mixed` is grown.
ConvResult MixFrames(ConvState* state, uint32_t in, uint8_t endOfInput, uint64_t* frames);
