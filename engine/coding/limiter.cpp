#include "engine/coding/limiter.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "engine/buffers.h"
#include "engine/conv_state.h"
#include "engine/pipeline.h"

namespace {

constexpr uint32_t kBlock = 32;        // frames per peak-table entry, and the read offset
constexpr float kHeadroom = 0.005f;    // the peak is held at 1 / (peak + 0.005)
constexpr float kRefRate = 44100.0f;   // the window is 512 frames at this rate
constexpr uint32_t kRefWindow = 512;
constexpr uint32_t kRiseFactor = 7;    // the gain rises seven times slower than it falls
// ln(0.001f): the smoothed power covers all but 0.001 of a step in the time constant. The base is
// the float 0.001f, whose logarithm is -6.90775523148468687467...
constexpr long double kLnResidue = -6.907755231484686874668L;

// e^y for y <= 0 (here -7 < y < 0) in long double, by halving y below 1/8, a Taylor series and
// squaring back. Our own, so that the coefficients have the same bits on every target whatever
// the math library.
long double ExpL(long double y) {
  int halvings = 0;
  while (std::fabs(y) > 0.125L) {
    y *= 0.5L;
    ++halvings;
  }
  // For |y| <= 1/8 the first omitted term, y^16/16!, is below 2^-100.
  long double sum = 1.0L, term = 1.0L;
  for (int k = 1; k < 16; ++k) {
    term *= y / k;
    sum += term;
  }
  while (halvings-- > 0) sum *= sum;
  return sum;
}

// 1 - 0.001f^(1 / frames): the per-frame step that covers 99.9 % of a change in `frames` frames.
float Coefficient(float frames) {
  return static_cast<float>(1.0L - ExpL(kLnResidue / static_cast<long double>(frames)));
}

void Fill(float* p, uint64_t n) {
  for (uint64_t k = 0; k < n; ++k) p[k] = 0.0f;
}

// Block `b` starts to be overwritten: the block before it has just been finished and joins the
// order, whose later entries it reaches leave it (they can never again be the window's largest);
// block b itself, finished B blocks ago, leaves the window. The running maximum then is the
// largest of the other B - 1 blocks, and the order's first entry holds it; each block enters and
// leaves the order once, so this costs the same whatever the window.
void StartBlock(ConvLimiter* lim, uint32_t b) {
  const uint32_t n = lim->blocks;
  const uint32_t done = b == 0 ? n - 1 : b - 1;
  const float peak = lim->peaks[done];
  auto at = [lim, n](uint32_t k) -> uint32_t& {
    const uint32_t i = lim->first + k;
    return lim->order[i < n ? i : i - n];
  };
  while (lim->kept > 0 && lim->peaks[at(lim->kept - 1)] <= peak) --lim->kept;
  at(lim->kept++) = done;
  if (at(0) == b) {
    lim->first = lim->first + 1 == n ? 0 : lim->first + 1;
    --lim->kept;
  }
  lim->peaks[b] = 0.0f;
  lim->runningMax = lim->kept > 0 ? lim->peaks[at(0)] : 0.0f;
}

// Whether d rounds to the same float as every value within 16 of its last bits: d has a normal
// float's magnitude and lies further than that from any midpoint between two floats (below a
// float's last bit lie 29 of a double's; a midpoint has only the first of them set). The limiter's
// steps are defined in long double; their double forms below stay within 4 last bits of double of
// the exact value, and the long double forms closer still, so where d rounds safely both give
// the float that d gives. The rest (a few in a hundred million) is computed as defined.
bool RoundsSafely(double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  const uint32_t exponent = static_cast<uint32_t>(bits >> 52) & 0x7FF;  // 897 to 1149: 2^-126 to 2^127
  const uint32_t fromMidpoint = static_cast<uint32_t>(bits & 0x1FFFFFFF) - (0x10000000u - 16u);
  return exponent - 897u < 253u && fromMidpoint > 32u;
}

// One smoothing step from its two parts in double, keep = 1 - coef (exact) and add = coef target^2
// (one rounding; target^2 is exact).
float StepFrom(float power, float target, float coef, double keep, double add) {
  const double d = keep * static_cast<double>(power) + add;
  if (RoundsSafely(d)) return static_cast<float>(d);
  const long double target2 = static_cast<long double>(target) * target;
  return static_cast<float>((1.0L - coef) * power + coef * target2);
}

}  // namespace

float ConvLimiterTarget(float peak) {
  const double vd = static_cast<double>(peak) + static_cast<double>(kHeadroom);
  const double d = vd <= 1.0 ? 1.0 : 1.0 / vd;
  if (RoundsSafely(d)) return static_cast<float>(d);
  long double v = static_cast<long double>(peak) + kHeadroom;
  if (v <= 1.0L) v = 1.0L;
  return static_cast<float>(1.0L / v);
}

float ConvLimiterStep(float power, float target, float coef) {
  const double t = target;
  return StepFrom(power, target, coef, 1.0 - coef, coef * (t * t));
}

// The root of a float is never close enough to a midpoint between floats for a root in 53 bits,
// or 64, to round otherwise than the exact root (it cannot be one: a midpoint's square has some 50
// significant bits), so the float root, rounded once from the exact root, is the same.
float ConvLimiterRoot(float power) { return std::sqrt(power); }

uint32_t ConvLimiterWindow(uint32_t rate) {
  // rate * 512 is exact; 1/44100 enters as its float value.
  const long double w = static_cast<long double>(uint64_t{rate} * kRefWindow) *
                            static_cast<long double>(1.0f / kRefRate) + 0.5L;
  const uint64_t window = static_cast<uint64_t>(w);
  // The read position is 32 frames after the write position, so a shorter window has no delay.
  // At most about 5 * 10^7 frames (rate 2^32 - 1).
  return window > kBlock ? static_cast<uint32_t>(window) : 0;
}

uint64_t ConvLimiterStateBytes(uint32_t channels, uint32_t window) {
  const uint64_t blocks = (uint64_t{window} + kBlock - 1) / kBlock;
  // Delay line W; queue W held plus the drained 2W - 32; the drained block 2W - 32 (and the
  // caller's frames, which are not the state's).
  const uint64_t samples = uint64_t{channels} * window * 6;
  return (2 * blocks + samples) * sizeof(float);
}

ConvResult ConvLimiterOpen(ConvLimiter* lim, uint32_t channels, uint32_t rate) {
  *lim = ConvLimiter{};
  const uint32_t window = ConvLimiterWindow(rate);
  if (window == 0 || channels == 0) return kConvRefused;
  if (ConvLimiterStateBytes(channels, window) > kConvMaxStateBytes) return kConvTooLarge;
  lim->channels = channels;
  lim->window = window;
  lim->blocks = (window + kBlock - 1) / kBlock;

  // Time constant T = (W - 32) / rate s, the look-ahead; rate, rate * T and rate * 7T as floats.
  const float t = static_cast<float>(static_cast<long double>(window - kBlock) / rate);
  const float rateF = static_cast<float>(rate);
  lim->falling = Coefficient(rateF * t);
  lim->rising = Coefficient(rateF * (static_cast<float>(kRiseFactor) * t));

  lim->peaks = static_cast<float*>(ConvAlloc(lim->blocks, sizeof(float)));
  lim->order = static_cast<uint32_t*>(ConvAlloc(lim->blocks, sizeof(uint32_t)));
  lim->delay = static_cast<float*>(ConvAlloc(channels * window, sizeof(float)));
  ConvResult result = lim->peaks && lim->order && lim->delay ? kConvOk : kConvNoMemory;
  if (result == kConvOk) result = FifoCreate(&lim->queue, channels * window);
  if (result != kConvOk) {
    ConvLimiterClose(lim);
    return result;
  }
  ConvLimiterClear(lim);
  return kConvOk;
}

void ConvLimiterClear(ConvLimiter* lim) {
  lim->position = 0;
  lim->runningMax = 0.0f;
  lim->first = lim->kept = 0;
  lim->power = 1.0f;
  lim->holdsInput = false;
  FifoReset(&lim->queue);
  Fill(lim->peaks, lim->blocks);
  Fill(lim->delay, uint64_t{lim->channels} * lim->window);
}

void ConvLimiterClose(ConvLimiter* lim) {
  ConvFree(lim->peaks);
  ConvFree(lim->order);
  ConvFree(lim->delay);
  FifoRelease(&lim->queue);
  *lim = ConvLimiter{};
}

uint32_t ConvLimiterTail(const ConvLimiter* lim) { return 2 * lim->window - kBlock; }

bool ConvLimiterDrains(const ConvLimiter* lim, uint32_t frames, bool endOfInput) {
  return endOfInput && (lim->holdsInput || frames > 0);
}

uint64_t ConvLimiterPredict(const ConvLimiter* lim, uint32_t frames, bool endOfInput) {
  uint64_t arriving = uint64_t{FifoCount(&lim->queue) / lim->channels} + frames;
  if (ConvLimiterDrains(lim, frames, endOfInput)) arriving += ConvLimiterTail(lim);
  return arriving > lim->window ? arriving - lim->window : 0;
}

ConvResult ConvLimiterRun(ConvLimiter* lim, float* samples, uint32_t frames, bool drain,
                          uint32_t* emitted) {
  const uint32_t c = lim->channels, w = lim->window;
  uint32_t total = frames;
  if (drain) {
    Fill(samples + uint64_t{frames} * c, uint64_t{ConvLimiterTail(lim)} * c);
    total += ConvLimiterTail(lim);
  }
  *emitted = 0;
  const ConvResult pushed = FifoPush(&lim->queue, samples, total * c);
  if (pushed != kConvOk) return pushed;
  lim->holdsInput = !drain && (lim->holdsInput || frames > 0);

  // The queue never holds more than W frames between runs, so at most `total` frames come out.
  const uint32_t ready = FifoCount(&lim->queue) / c;
  const uint32_t count = ready > w ? ready - w : 0;
  float* out = samples;
  uint32_t p = lim->position;
  // The target gain is a function of the running maximum alone, and one smoothing step a function
  // of the power and the target: each is worked out again only when what it depends on changed.
  // A steady level (unity gain above all) then costs no division and no square root per frame.
  const float unknown = std::numeric_limits<float>::quiet_NaN();  // equal to nothing
  float targetMax = unknown, target = 0.0f;
  double target2 = 0.0;  // target^2, exact in double
  const double keepFalling = 1.0 - lim->falling, keepRising = 1.0 - lim->rising;
  double addFalling = 0.0, addRising = 0.0;  // coef target^2 for either coefficient
  float stepPower = unknown, stepTarget = unknown, stepResult = 0.0f, gain = 0.0f;
  float power = lim->power;
  for (uint32_t done = 0; done < count;) {
    // Take the frames up to the end of the current block in one pop. No frame read during this
    // stretch is one the pop wrote ahead of time: reads lag writes by W - 32 > 0 positions.
    const uint32_t blockEnd = p / kBlock * kBlock + kBlock;
    uint32_t run = (blockEnd < w ? blockEnd : w) - p;
    if (run > count - done) run = count - done;
    FifoPop(&lim->queue, lim->delay + uint64_t{p} * c, run * c);

    if (p % kBlock == 0) StartBlock(lim, p / kBlock);  // its old peak leaves the window
    float* peak = lim->peaks + p / kBlock;
    float blockPeak = *peak, runningMax = lim->runningMax;  // kept here while the block runs
    for (uint32_t k = 0; k < run; ++k, ++p) {
      const float* in = lim->delay + uint64_t{p} * c;
      // The running maximum is never below the block's peak, so the frame's largest magnitude
      // (NaN left out) raises both alike.
      float frameMax = 0.0f;
      for (uint32_t ch = 0; ch < c; ++ch) {
        const float a = std::fabs(in[ch]);
        if (a > frameMax) frameMax = a;
      }
      if (frameMax > blockPeak) blockPeak = frameMax;
      if (frameMax > runningMax) runningMax = frameMax;

      // The target gain for the window's peak, one step of smoothing on the power, and the gain,
      // its root.
      if (runningMax != targetMax) {
        targetMax = runningMax;
        target = ConvLimiterTarget(targetMax);
        target2 = static_cast<double>(target) * target;
        addFalling = lim->falling * target2;
        addRising = lim->rising * target2;
      }
      if (power != stepPower || target != stepTarget) {
        stepPower = power;
        stepTarget = target;
        stepResult = target2 <= stepPower ? StepFrom(power, target, lim->falling, keepFalling, addFalling)
                                          : StepFrom(power, target, lim->rising, keepRising, addRising);
        gain = ConvLimiterRoot(stepResult);
      }
      power = stepResult;

      uint32_t r = p + kBlock;
      if (r >= w) r -= w;
      const float* delayed = lim->delay + uint64_t{r} * c;
      for (uint32_t ch = 0; ch < c; ++ch) *out++ = delayed[ch] * gain;
    }
    *peak = blockPeak;
    lim->runningMax = runningMax;
    if (p == w) p = 0;
    done += run;
  }
  lim->power = power;
  lim->position = p;
  *emitted = count;
  return kConvOk;
}

float ConvLevelPresetGain(uint32_t levelPreset) {
  switch (levelPreset) {
    case 1: return 1.0f;
    case 2: return 0.8f;
    case 3: return 0.65f;
    case 4: return 0.6f;
    case 5: return 0.55f;
    default: return 0.5f;
  }
}

ConvResult ConvLimiterInit(ConvState* state) {
  state->inputGain = ConvLevelPresetGain(state->levelPreset);
  return ConvLimiterOpen(&state->limiter, state->outFormat.channels, state->outFormat.sampleRate);
}

void ConvLimiterReset(ConvState* state) { ConvLimiterClear(&state->limiter); }

void ConvLimiterFree(ConvState* state) { ConvLimiterClose(&state->limiter); }

ConvResult Limit(ConvState* state, ConvBuffer* source, ConvBuffer*) {
  ConvLimiter* lim = &state->limiter;
  const uint32_t frames = source->frames;
  const bool drain = ConvLimiterDrains(lim, frames, state->endOfInput != 0);
  ConvResult result = kConvOk;
  if (drain) {
    result = ConvBufferGrow(source, frames + ConvLimiterTail(lim), state->outFormat.channels);
  }
  uint32_t emitted = 0;
  if (result == kConvOk) result = ConvLimiterRun(lim, ConvSamples(source), frames, drain, &emitted);
  // The count function reserved the room, so this fails only when a stage delivered more than it
  // announced; the frames are then dropped rather than passed on unlimited and out of time.
  source->frames = emitted;
  return result;
}

ConvResult ConvLimiterFrames(ConvState* state, uint32_t in, uint8_t endOfInput, uint64_t* frames) {
  ConvLimiter* lim = &state->limiter;
  const uint32_t c = lim->channels;
  const bool drain = ConvLimiterDrains(lim, in, endOfInput != 0);
  const uint64_t arriving = uint64_t{in} + (drain ? ConvLimiterTail(lim) : 0);
  // Reserve what Limit will need, so that the read cannot fail: the drained block (the stages'
  // last block, ConvFinalBlock) and room in the queue for everything arriving.
  if (!ConvBlockFits(arriving, c)) return kConvTooLarge;
  if (drain) {
    const ConvResult grown = ConvBufferGrow(ConvFinalBlock(state), static_cast<uint32_t>(arriving), c);
    if (grown != kConvOk) return grown;
  }
  const uint64_t needed = FifoCount(&lim->queue) + arriving * c;
  if (needed >= lim->queue.capacity) {
    const ConvResult grown =
        FifoGrow(&lim->queue, static_cast<uint32_t>(needed + 1 - lim->queue.capacity));
    if (grown != kConvOk) return grown;
  }
  *frames = ConvLimiterPredict(lim, in, endOfInput != 0);
  return kConvOk;
}

uint32_t ConvLimiterDelay(const ConvState* state) {
  return state->limiter.window > kBlock ? state->limiter.window - kBlock : 0;
}
