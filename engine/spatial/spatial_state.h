// The virtual-surround stage's record (modes 8 to 11): up to eight input channels rendered to two
// outputs, each channel with two paths (path 2c to the left output, 2c + 1 to the right), a shared
// room reverb and one all-pass send of that room per path.
#pragma once

#include <cstddef>
#include <cstdint>

struct ConvPathPair;  // engine/spatial/sparse_pairs.h

// Runs `channels` pairs of loudspeaker paths through `run` frames: frame r of pair c enters its
// input window at X[c][r] (from sources[2c][r]); its outputs go to Y[c][2r], Y[c][2r + 1] and
// rendered[2c][r], rendered[2c + 1][r]. One per routine table (engine/spatial/spatial.h).
using ConvSparsePairsFn = void (*)(const ConvPathPair* q, uint32_t channels, float* const* X, float* const* Y,
                                   const float* const* sources, float* const* rendered, uint32_t run);

constexpr uint32_t kConvSpatialChannels = 8;                     // C at most
constexpr uint32_t kConvSpatialPaths = 2 * kConvSpatialChannels;  // 2C at most
constexpr uint32_t kConvRoomCombs = 8;
constexpr uint32_t kConvSparseTaps = 6;

// A direction around the listener: x to the right, y to the front.
struct ConvSpatialDirection {
  float x;
  float y;
};

// The constants of one group of modes.
struct ConvSpatialPreset {
  ConvSpatialDirection direction[9];  // per speaker position, in SpeakerPosition order
  float reverbTime;                   // seconds
  float roomSize;                     // 100 = the send and comb times as written
  float roomLevel;                    // room send before the 1/9 share of each channel
  uint8_t centreBoost;                // handed to the down-mix builder
};

// One room comb's ring delays, in frames: 1, d1, d1 + 1, d2, d1 + d2.
struct ConvRoomComb {
  int32_t delay[5];
};

// Headphone path: y[n] = b0 x[n] + b1 x[n-1] - a1 y[n-1], the history carried across blocks.
struct ConvShelfFilter {
  float b0, b1, a1;
  float lastIn, lastOut;
};

// Loudspeaker path: y[n] = sum_j num[j] x[n - dn[j]] - sum_{j>=1} den[j] y[n - dd[j]]. den[0] is 1
// and dd[0] is 0 by construction; den[0] is never read.
struct ConvSparseTaps {
  float num[kConvSparseTaps];
  int32_t dn[kConvSparseTaps];
  float den[kConvSparseTaps];
  int32_t dd[kConvSparseTaps];
};

struct ConvSparseFilter {
  ConvSparseTaps taps;
  uint32_t length;  // L: the largest of the twelve delays + 1
  uint32_t span;    // the power of two at or above L: the past that a delay of 0 in the
                    // denominator reaches (4 for a panned path: its delays are 0, 1, 2 twice,
                    // with every coefficient but the first 0)
};

// Frames that a channel's loudspeaker window takes in before its history moves back to its start.
constexpr uint32_t kConvSparseSlack = 256;
// Floats past a window's end that a run may read (and not use): it reads inputs four at a time,
// up to two frames past a stretch.
constexpr uint32_t kConvSparseOverread = 7;

// The past of a channel's two loudspeaker paths (2c and 2c + 1), which share their input: frame
// n of the stream at index n - first, where first moves up by the slack whenever the window is
// full and its last `history` frames move back to its start.
struct ConvSparseWindow {
  float* input;      // [history + slack + overread]: the channel's inputs (scaled by its gain)
  float* output;     // [2 (history + slack)]: both paths' outputs, frame by frame, path 2c first
  uint32_t history;  // H: the larger span of the two paths, at least every delay that they read
  uint32_t at;       // where the frame in hand goes: H to H + slack
};

struct ConvSpatialState {
  const ConvSpatialPreset* preset;
  uint32_t channels;                          // C
  uint8_t position[kConvSpatialChannels];     // speaker position of each channel
  float directGain[kConvSpatialChannels];
  float roomSend[kConvSpatialChannels];
  int32_t sendDelay[kConvSpatialPaths];       // frames, at least 1
  float sendCoef[kConvSpatialPaths];
  float* sendLines;                           // [2C][sendLineLength]: each path's all-pass ring
  uint32_t sendLineLength;
  size_t sendLinesAllocated;                  // floats

  ConvRoomComb combs[kConvRoomCombs];
  float combInput[kConvRoomCombs][2];         // (0.505, -0.505 g2)
  float combFeedback[kConvRoomCombs][5];      // one per delay of the comb's record
  float* combIn;                              // [8][combLength]: input history of each comb
  float* combOut;                             // [8][combLength]: output history of each comb
  uint32_t combLength;

  // Block scratch, grown by the count function to the largest block announced.
  float* roomBus;   // [n]
  float* planar;    // [C][n]: each channel's samples contiguous, channel c at c x n
  float* paths;     // [2C][n]: every path's rendering, path p at p x n
  uint32_t scratchFrames;

  uint64_t renderPosition;  // frames rendered since the start or the last reset
  float designPeak;         // the largest response measure of the channel designs

  // Headphones (modes 8 and 9).
  ConvShelfFilter shelf[kConvSpatialPaths];
  int32_t earDelay[kConvSpatialPaths];  // frames, at least 1
  float* earLines;                      // [2C][earLineLength]
  uint32_t earLineLength;

  // Loudspeakers (modes 10 and 11).
  ConvSparseFilter sparse[kConvSpatialPaths];
  ConvSparseWindow windows[kConvSpatialChannels];
  // The handle's table's run of the paths' recursion (engine/spatial/sparse_pairs.h), set at open.
  ConvSparsePairsFn sparsePairs;
};
