// Quality figures measured on the resampler itself, printed beside the speeds so that each peer
// can be compared at its setting nearest to ours.
#pragma once

#include "bench/resample_peers.h"

struct QualityFigures {
  double thdn1k;    // dB: THD+N of a 1 kHz sine at -1 dBFS through 44.1 -> 48 kHz
  double level23k;  // dB: what remains of a 23 kHz tone after 48 -> 44.1 kHz (aliasing)
  double level20k;  // dB: level of a 20 kHz tone after 48 -> 44.1 kHz (pass-band droop)
};

QualityFigures MeasureQuality(const BenchCandidate& candidate);
