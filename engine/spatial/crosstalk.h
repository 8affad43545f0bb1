// Loudspeaker rendering (modes 10 and 11) for two loudspeakers 30 degrees either side of the
// listener. A channel standing between them is panned; any other is rendered as the two ear
// signals of a source at its direction, passed through the inverse of the loudspeakers' own
// crosstalk (head shadow and delay from each loudspeaker to the far ear, relative to the near
// ear): one recursive filter per path with six numerator and six denominator taps.
#pragma once

#include <cstdint>

#include "engine/conv.h"
#include "engine/spatial/spatial_state.h"

// The crosstalk path's share of its modelled strength. At full strength the denominator
// (i0 + i1 z^-1)^2 - (k0 + k1 z^-1)^2 z^-2b2 has a root at z = 1 exactly, since every head-shadow
// pair sums to the same 2 beta / (beta + 1); after rounding that pole lies on either side of the
// unit circle, and the filter grows without bound or integrates its own rounding noise. A little
// less than full cancellation moves it to about 0.99995 at 48 kHz.
constexpr float kCrosstalkShare = 0.999f;

// The two paths of a source at azimuth theta (radians, positive to the right) at `rate`, with
// `pi` standing for pi: paths[0] feeds the left loudspeaker, paths[1] the right.
void ConvCrosstalkPaths(uint32_t rate, long double theta, long double pi, ConvSparseTaps paths[2] /*out*/);
// The response measure of two paths: the largest |Num| / |Den| over 32 frequencies from 0 to
// Nyquist (pi / 31 apart).
long double ConvCrosstalkMeasure(const ConvSparseTaps paths[2], long double pi);

// Designs both paths of channel c of `sp` for azimuth theta at `rate`, with a zeroed window, and
// stores their measure in *measure. kConvNoMemory leaves the channel's earlier window (or none)
// in place.
ConvResult ConvCrosstalkDesign(ConvSpatialState* sp, uint32_t c, long double theta, uint32_t rate,
                               long double* measure /*out*/);

// Empties a channel's window (a stream from silence); a window never designed stays empty.
void ConvCrosstalkClear(ConvSparseWindow* window);
// Releases a channel's window; safe on one never designed.
void ConvCrosstalkRelease(ConvSparseWindow* window);

// Renders every channel's n planar samples (scaled in place by the channel's gain) into the
// interleaved stereo output, channel by channel, with the room sends of both paths.
void ConvCrosstalkRender(ConvSpatialState* sp, float* output, uint32_t n);
