// The engine handle: the fields that all stages share, then each stage's private record. A stage
// keeps its private state in a record of its own header and adds it as one member at the end.
#pragma once

#include <cstdint>

#include "engine/coding/limiter.h"
#include "engine/coding/noise_shape.h"
#include "engine/coding/pcm_rows.h"
#include "engine/conv.h"
#include "engine/mix/downmix.h"
#include "engine/mix/upmix.h"
#include "engine/resample/resampler.h"
#include "engine/sample_fifo.h"
#include "engine/spatial/spatial_state.h"

// A stage routine: consumes the source's frames and sets the destination's frames to what it
// produced (the decoder and the encoder append to frames already held). It reads and writes
// nothing outside the two blocks' capacities, and returns kConvOk or a failure after which both
// blocks are still consistent.
using ConvStageFn = ConvResult (*)(ConvState* state, ConvBuffer* source, ConvBuffer* destination);

// A count function: stores in *frames the frames its stage will deliver when it next runs on `in`
// more input frames. A failure leaves the state as it was.
using ConvCountFn = ConvResult (*)(ConvState* state, uint32_t in, uint8_t endOfInput, uint64_t* frames);

// A tag on an input frame, reported when the output reaches it.
struct ConvMarker {
  uint32_t tagA;
  uint32_t tagB;
  int32_t distance;  // output frames from the previous marker (the first: from the next output
                     // frame) to this one; counted down as output is delivered
  ConvMarker* next;
};

struct ConvMarkerQueue {
  ConvMarker* first;
  ConvMarker* last;
  int32_t count;
};

struct ConvDispatch;
struct ConvModeRow;
struct ConvTableForms;

// One stage between decoding and the post stage, as the builder lists them in running order.
struct ConvPipelineStage {
  ConvStageFn run;     // the stage routine
  ConvBuffer* output;  // the block it writes, in the handle
  ConvCountFn count;   // its count function
};

struct ConvState {
  // The routine table this handle was opened with (engine/dispatch.h), used for its whole life.
  const ConvDispatch* table;
  // What else varies by table: its name, the mixer's loop and the coding rows (engine/dispatch.h).
  const ConvTableForms* forms;
  // The stages between decoding and the post stage (the resampler and the mix stage, those that
  // are built) in running order, written once when the handle is opened (engine/pipeline.cpp);
  // every read runs them from here, and firstCount and secondCount are their count functions.
  ConvPipelineStage stages[2];
  uint32_t stageCount;
  const ConvModeRow* mixMode;  // the mix stage's row of the mode table (engine/mix/modes.h); null
                               // without a mix stage
  // Stage routines and count functions, chosen when the handle is opened (engine/pipeline.cpp).
  ConvStageFn mix;
  ConvStageFn decode;
  ConvStageFn encode;
  ConvStageFn post;
  ConvCountFn firstCount;
  ConvCountFn secondCount;
  ConvCountFn postCount;

  ConvFormat inFormat;   // the caller's formats, a zero mask replaced by the default mask
  ConvFormat outFormat;
  ConvFormat coderDst;   // set before every decoding and encoding call: decoding reads the
  ConvFormat coderSrc;   // source's width from coderSrc, encoding the destination's from coderDst
  ConvOptions options;   // the caller's; mode 0 becomes 2 or 5 when a mix stage is built

  ConvBuffer decoded;    // input channels: the decoded input, emptied by every read
  ConvBuffer mixed;      // output channels: the mix stage's output; the mix stage creates it
  ConvBuffer staged;     // output channels: the encoder's input
  ConvBuffer resampled;  // resampleChannels: the resampler's output; the resampler creates it
  SampleFifo outFifo;    // output channels: processed samples waiting to be encoded

  uint32_t framesSinceMark;    // input frames fed since the latest marker (saturates)
  uint32_t markCarry;          // (latest marker's input position x output rate) mod input rate:
                               // what its output position left over, carried to the next
  uint32_t framesPastMark;     // output frames delivered since the latest reported marker, or
                               // since the start (saturates)
  ConvMarkerQueue markers;

  uint8_t dither;         // the encoder adds dither (integer output): 1 light, 2 triangular
  uint8_t resample;       // the sample rates differ
  uint8_t resampleFirst;  // the resampler runs before the mix stage
  uint8_t mixing;         // a mix stage is built
  uint8_t noiseShaping;   // the encoder feeds its error back (integer output)
  uint8_t limiting;       // the limiter runs
  uint8_t endOfInput;     // the flag of the latest feed

  ConvBuffer* current;        // during a read: the block holding the latest stage output
  uint8_t stagesRan;          // the stages have run over the fed block and `current` holds their
                              // output: a read that failed before queueing it must not run them
                              // again (they hold state, and some read the block they write)
  uint32_t mixRate;           // frames per second at which the mix stage runs
  uint32_t mixPending;        // frames waiting in front of the mix stage
  uint32_t mixExpected;       // frames the mix stage delivers at the next read
  uint32_t levelPreset;
  float inputGain;            // applied by integer decoding; 1.0 unless the limiter lowers it
  uint32_t resampleChannels;  // channel count at which the resampler runs
  ConvReason refusal;         // why a stage refused the formats at open (kConvRefused)
  uint64_t clipped;           // output samples the encoder clipped since the open or reset

  // Stage-private records.
  ConvNoiseShaper shaper;       // engine/coding/noise_shape.h
  const ConvCodingRows* rows;   // engine/coding/pcm_rows.h: the plain coding loops of `table`
  ConvLimiter limiter;          // engine/coding/limiter.h
  ConvDownmixState downmix;     // engine/mix/downmix.h: modes 4 to 7 and 64 to 72
  ConvUpmixState upmix;         // engine/mix/upmix.h: modes 1 to 3
  ConvResampler resampler;      // engine/resample/resampler.h: the rates differ
  ConvSpatialState spatial;     // engine/spatial/spatial_state.h: modes 8 to 11
};
