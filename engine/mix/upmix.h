// The up-mix (modes 2 and 3) and the channel copy by position (mode 1), which shares its
// initialisation. A one-channel input is copied to every output. From two or more channels the
// up-mix is steered: a passive matrix feeds every output; the first two input channels (front left
// and right in every known layout), high-passed at 200 Hz, are analysed frame by frame into a
// histogram of 64 directions; at the end of every block of about 2 ms a panning table of the output
// layout turns the histogram into one smoothed gain per derived output; and the oldest queued block
// (about 28 ms back) is mixed with the matrix so scaled. Derived back and side outputs then pass
// through two-tap delay lines of 6 to 22 ms that set them apart from the front.
#pragma once

#include <cstdint>

#include "engine/conv.h"
#include "engine/mix/matrix.h"
#include "engine/mix/speakers.h"
#include "engine/sample_fifo.h"

struct ConvState;

// Second-order Butterworth high-pass (bilinear transform) of one analysed channel.
struct ConvHighPass {
  float x[2];      // the two previous inputs, newest in slot `toggle`
  float y[2];      // the two previous outputs, likewise
  float last;      // the latest output
  uint8_t toggle;  // 0 or 1
  float b0, a1, a2;
};

// One derived (or carried) surround output's delay line taps.
struct ConvSurroundTap {
  float gain0, gain1;
  int32_t delay0, delay1;  // frames back, 0 .. delayLength - 1
};

constexpr uint32_t kUpmixDirections = 64;  // histogram bins and panning-table rows
// Lanes of a direction's weights as the block completion sums them side by side: every output
// (at most 8) and the steered energy, in pairs of doubles.
constexpr uint32_t kUpmixWeightLanes = 10;

struct ConvUpmixState {
  ConvMixMatrix mixer;            // the matrix applied to the audio
  SpeakerTable inputPositions;    // channel of each position (0 for an unknown layout)
  SpeakerTable outputPositions;
  // [in.channels][out.channels], input-major: the weight of input i in output j at i * out + j.
  float* staticMatrix;            // the passive matrix
  float* currentMatrix;           // the passive matrix scaled by the latest gains
  float* direct;                  // [out.channels]: 1 for an output the input carries, else 0
  ConvHighPass* highPass;         // [in.channels]; the first two analyse
  SampleFifo queue;               // input frames not emitted yet
  float* blockBuffer;             // frames popped from the queue, before mixing
  uint32_t blockCapacity;         // samples of blockBuffer
  float* analysisBuffer;          // [2][analysisCapacity]: high-passed channels 0 and 1 of a call
  uint32_t analysisCapacity;      // frames
  int32_t blockLength;            // frames per steering block, a multiple of 4 (92 at 44.1 kHz)
  int32_t preroll;                // frames analysed before the first block is emitted
  int32_t delayLength;            // frames of each surround delay line
  uint32_t surroundCount;         // outputs above LFE: the last surroundCount output channels
  uint64_t analysed;              // frames analysed since init or reset
  uint32_t ping;                  // which half of `gains` the block being completed uses
  float* gains;                   // [2][out.channels]: this block's and the previous block's gains
  float energy;                   // the steered energy of the block
  float attack, release;          // gain smoothing per block: rising (2 ms) and falling (66 ms)
  float* histogram;               // [kUpmixDirections]: magnitude per direction
  float* panTable;                // [kUpmixDirections][out.channels], column sums normalised to 1
  float* rowSum;                  // [kUpmixDirections]
  uint8_t* panUsed;               // [kUpmixDirections][out.channels + 1]: row k's count of nonzero
                                  // weights, then the outputs they pan to, ascending
  double* laneWeights;            // [kUpmixDirections][kUpmixWeightLanes]: row k's weights, then
                                  // rowSum[k], then zeros
  double weightLeast;             // the smallest nonzero weight of laneWeights
  double weightMost;              // the largest sum of one lane's weights over the directions
  uint8_t lanesSigned;            // some weight is negative: the lanes are not summed side by side
  ConvSurroundTap* surroundTaps;  // [surroundCount]
  float* delayLines;              // [surroundCount][delayLength]
  uint64_t writePos;              // frames written into the delay lines
  uint8_t draining;               // end of input was announced: the next run empties the queue
};

// Creates the stage's output buffer and every table. kConvRefused for a route (mode 1) or a
// steered up-mix (two or more input channels) over a mask outside the known layouts, whose
// positions would all land on channel 0, and for a rate whose steering sizes would not fit a
// block. On failure nothing stays allocated.
ConvResult ConvUpmixInit(ConvState* state);
// Back to the state after init: passive matrix, gains 0, empty queue, silent delay lines.
void ConvUpmixReset(ConvState* state);
// Releases everything; safe after a failed or a missing init.
void ConvUpmixFree(ConvState* state);
// The mix count of the steered up-mix: announces exactly the frames ConvMixUp writes in the next
// run over `in` frames (whole blocks once warmed up; at end of input everything queued plus `in`)
// and reserves every block that run needs, so that it cannot fail.
ConvResult ConvUpmixFrames(ConvState* state, uint32_t in, uint8_t endOfInput, uint64_t* frames);

// Slot 7: one input channel copied to every output.
ConvResult ConvMixUpMono(ConvState* state, ConvBuffer* source, ConvBuffer* destination);
// Slot 8: copies each position that both layouts have, bit for bit; every other output is silent.
ConvResult ConvMixRoute(ConvState* state, ConvBuffer* source, ConvBuffer* destination);
// Slot 6, the steered up-mix: the x87 table's form analyses one frame at a time with the exact
// arctangent, the sse form four frames at a time with a polynomial one, the avx and avx512 forms
// eight and sixteen at a time with the sse form's steps (the same bins and magnitudes).
ConvResult ConvMixUp_x87(ConvState* state, ConvBuffer* source, ConvBuffer* destination);
ConvResult ConvMixUp_sse(ConvState* state, ConvBuffer* source, ConvBuffer* destination);
ConvResult ConvMixUp_avx(ConvState* state, ConvBuffer* source, ConvBuffer* destination);
ConvResult ConvMixUp_avx512(ConvState* state, ConvBuffer* source, ConvBuffer* destination);

// The tables of the initialisation (upmix_tables.cpp).
// The passive matrix of the two masks into `matrix` (input-major) and `direct`; mode 3 raises a
// derived centre (louderCentre).
void ConvUpmixStaticMatrix(const ConvUpmixState* up, uint32_t inChannels, uint32_t outChannels, uint32_t inMask,
                           uint32_t outMask, float* matrix /*out*/, float* direct /*out*/, bool louderCentre);
// The delay taps of the surround outputs at `rate`.
void ConvSurroundTaps(const ConvUpmixState* up, uint32_t inChannels, uint32_t outChannels, uint32_t inMask,
                      uint32_t outMask, uint32_t rate, ConvSurroundTap* taps /*out*/);
// The panning table of the output mask: row k pans direction k of the histogram.
void ConvPanTable(uint32_t outMask, uint32_t outChannels, float* panTable /*out*/, float* rowSum /*out*/);
// Designs the 200 Hz (at most just below Nyquist) high-pass at `rate`, clearing its history.
void ConvHighPassInit(ConvHighPass* filter, uint32_t rate, uint32_t cutoff);
