// Headphone rendering (modes 8 and 9): each path gets a first-order head-shadow shelf, whose
// treble falls the further the source stands from that ear, and an interaural delay.
#pragma once

#include <cstdint>

#include "engine/spatial/spatial_state.h"

// Designs both paths of channel c of `sp` for azimuth theta (radians, positive to the right) at
// `rate` frames per second: shelves and ear delays. Returns the channel's response measure (the
// shelf's magnitude times that of five early reflections, plus a floor of 0.2).
long double ConvBinauralDesign(ConvSpatialState* sp, uint32_t c, long double theta, uint32_t rate);

// Renders every channel's n planar samples into the interleaved stereo output, channel by channel,
// each path with its room send.
void ConvBinauralRender(ConvSpatialState* sp, float* output, uint32_t n);
