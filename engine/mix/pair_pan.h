// Panning between the two nearest speakers of a layout: two-dimensional vector-base amplitude
// panning with unit power. The up-mix builds its direction table with it, and virtual surround
// places its sources with it.
#pragma once

#include <cstdint>

// Azimuths and directions are in radians, clockwise from the front (atan2(x, y) of a direction
// with y to the front and x to the right).
//
// to - from folded into one turn, [-pi, pi]: a difference of exactly half a turn comes out as -pi
// when from < to and as +pi when from > to. Going the long way round is rounded to single precision,
// as the turn 6.2831855 is.
double ConvAngleDiff(double from, double to);

// Writes unit-power gains for a source at `direction` into gains[0..count-1], which the caller
// has zeroed (only the one or two chosen speakers are written): the nearest speaker on each side of the direction (the first in channel order on a tie)
// shares it, or the nearer one takes it all where the pair spans more than half a turn; a
// direction with speakers on one side only goes to that side's nearest. `azimuths` holds the
// direction of each of the count >= 1 speakers.
void ConvPairPan(double direction, float* gains /*in, out*/, const double* azimuths, uint32_t count);
