// Headphone rendering (modes 8 and 9): each path gets a first-order head-shadow shelf, whose
// treble falls the further the source stands from that ear, and an interaural delay.
#pragma once

#include <cstdint>

#include "engine/spatial/spatial_state.h"

struct ConvState;

// Designs both paths of channel c for azimuth theta (radians, positive to the right) at the mix
// rate: shelves and ear delays, and raises designPeak to the channel's response measure (the
// shelf's magnitude times that of five early reflections, plus a floor of 0.2).
void ConvBinauralDesign(ConvState* state, uint32_t c, long double theta);

// Filters n samples; the history carries over to the next call.
void ConvShelfRun(ConvShelfFilter* filter, const float* source, float* destination, uint32_t n);

// Adds the source, D frames late, into one side of the interleaved stereo output; the line is a
// ring of D >= 1 samples entered at position modulo D.
void ConvEarDelay(const float* source, float* line, float* output, int32_t D, uint64_t position,
                  uint32_t n, uint32_t side);

// Renders every channel's n planar samples into the interleaved stereo output, channel by channel,
// each path with its room send.
void ConvBinauralRender(ConvState* state, float* output, uint32_t n);
