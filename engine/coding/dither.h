// The dither generator: uniform integers 0..32767, one process-wide sequence shared by every
// converter, safe to draw from on several threads at once, and the same on every target.
//
// Draw number i of the sequence has a fixed value (ConvDitherDraw); drawing means reserving the
// next numbers with one atomic step, so concurrent converters get disjoint runs of the sequence.
#pragma once

#include <cstdint>

// Reserves `count` consecutive draws and returns the number of the first.
uint64_t ConvDitherReserve(uint32_t count);
// Value of draw number `draw`: 0..32767.
uint32_t ConvDitherDraw(uint64_t draw);
// The dither of one sample from draws first, first + 1, first + 2: (r1 + r2 + r3) * k - 0.25 with
// k = 0.5 / (3 * 32767) as a float, so between -0.25 and +0.25 output steps, mean 0.
long double ConvDitherValue(uint64_t first);
// The triangular dither of one sample from draws first, first + 1: (r1 - r2) / 32767, so between
// -1 and +1 output steps, mean 0, with the density of a sum of two uniform values.
long double ConvDitherTriangular(uint64_t first);
// Makes `draw` the number of the next draw (the sequence starts at 0).
void ConvDitherSeek(uint64_t draw);
