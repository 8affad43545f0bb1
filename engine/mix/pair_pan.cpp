#include "engine/mix/pair_pan.h"

#include <cmath>

#include "engine/numeric/numeric.h"

namespace {

constexpr double kTurn = 6.2831855f;
constexpr float kHalfTurn = 3.1415927f;

}  // namespace

double ConvAngleDiff(double from, double to) {
  const double diff = to - from;
  if (from < to) return diff < (from - to) + kTurn ? diff : diff - kTurn;
  const float around = static_cast<float>(diff + kTurn);
  return from - to < around ? diff : around;
}

void ConvPairPan(double direction, float* gains, const double* azimuths, uint32_t count) {
  // A: the nearest speaker counter-clockwise (d <= 0), B: clockwise (d >= 0); distances as floats.
  int32_t a = -1, b = -1;
  float distA = kHalfTurn, distB = kHalfTurn;
  for (uint32_t i = 0; i < count; ++i) {
    const double d = ConvAngleDiff(direction, azimuths[i]);
    const float dist = static_cast<float>(std::fabs(d));
    if (d <= 0.0 && dist < distA) {
      a = static_cast<int32_t>(i);
      distA = dist;
    } else if (d >= 0.0 && dist < distB) {
      b = static_cast<int32_t>(i);
      distB = dist;
    }
  }
  // Speakers exactly half a turn away are nearer than neither bound: with nothing else on either
  // side the first of them takes the direction, instead of a write through index -1.
  if (a < 0 && b < 0) a = 0;
  if (a < 0 || b < 0) {
    gains[a < 0 ? b : a] = 1.0f;
    return;
  }
  // Solve g_A u_A + g_B u_B = u for the unit vectors u = (sin, cos) of the two speakers and of
  // the direction; those of B and of the direction are single-precision values.
  const double sinA = ConvSin(azimuths[a]), cosA = ConvCos(azimuths[a]);
  const double sinB = static_cast<float>(ConvSin(azimuths[b])), cosB = static_cast<float>(ConvCos(azimuths[b]));
  const double sinT = static_cast<float>(ConvSin(direction)), cosT = static_cast<float>(ConvCos(direction));
  const double det = sinA * cosB - cosA * sinB;
  if (det == 0.0) {
    // Two speakers in one direction (FC and LFE, for a direction on them), or straight opposite:
    // no pair to solve for, so the nearer takes it all (A on a tie, the first in channel order),
    // instead of gains of 0 / 0.
    gains[distA <= distB ? a : b] = 1.0f;
    return;
  }
  const double inv = 1.0 / det;
  float gainA = static_cast<float>((sinT * cosB - cosT * sinB) * inv);
  float gainB = static_cast<float>((sinA * cosT - cosA * sinT) * inv);
  const double norm = std::sqrt(static_cast<double>(gainA) * gainA + static_cast<double>(gainB) * gainB);
  if (gainA < 0.0f || gainB < 0.0f) {
    // The pair spans more than half a turn: the nearer speaker alone.
    const bool nearerA = distA < distB;
    gainA = nearerA ? static_cast<float>(norm) : 0.0f;
    gainB = nearerA ? 0.0f : static_cast<float>(norm);
  }
  const double scale = 1.0 / norm;
  gains[a] = static_cast<float>(gainA * scale);
  gains[b] = static_cast<float>(gainB * scale);
}
