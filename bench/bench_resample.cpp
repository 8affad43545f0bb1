// Resampler speed beside measured quality, for our routine tables and the peer libraries, and
// the machine's arithmetic ceiling, all in one run. Single-threaded, float, fed in blocks of 4096
// frames; speeds are output frames per second, each the best of five repetitions. Stereo runs
// every candidate; the mono and six-channel jobs run our default table beside libsoxr HQ.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>

#include "bench/collector.h"
#include "bench/machine_limit.h"
#include "bench/resample_peers.h"
#include "bench/resample_quality.h"
#include "engine/conv.h"
#include "engine/dispatch.h"
#include "engine/resample/design.h"

namespace {

constexpr size_t kBlock = 4096;
constexpr int kRepetitions = 5;  // every candidate's best of five

struct RatePair {
  uint32_t in, out;
  int tapsNormal;  // our filter length at normal quality for this pair
  int channels;
};
const RatePair kPairs[] = {{44100, 48000, 150, 2}, {48000, 44100, 108, 2}, {96000, 48000, 200, 2},
                           {44100, 48000, 150, 1}, {96000, 48000, 200, 1}, {48000, 44100, 108, 6}};

// 44100 as "44.1", 48000 as "48".
std::string KiloHertz(uint32_t rate) {
  char text[16];
  std::snprintf(text, sizeof text, rate % 1000 ? "%.1f" : "%.0f", rate / 1000.0);
  return text;
}

std::string PairName(const RatePair& p) {
  const std::string name = std::to_string(p.in) + "->" + std::to_string(p.out);
  return p.channels == 2 ? name : name + " x" + std::to_string(p.channels);
}

std::string Layout(int channels) {
  return channels == 1 ? "mono" : channels == 2 ? "stereo" : std::to_string(channels) + " channels";
}

void Throughput(benchmark::State& state, const BenchCandidate* cand, RatePair pair) {
  const int channels = pair.channels;
  auto r = cand->make(pair.in, pair.out, channels);
  std::mt19937 gen(1);
  std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
  std::vector<float> block(kBlock * channels);
  for (float& x : block) x = noise(gen);
  std::vector<float> out;
  out.reserve(kBlock * channels * 4);
  double frames = 0;
  for (auto _ : state) {
    out.clear();
    r->Process(block.data(), kBlock, false, &out);
    frames += static_cast<double>(out.size() / channels);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["frames/s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
}

// A peer setting is comparable when none of its figures is clearly worse than ours: noise and
// aliasing within 6 dB (one bit), pass-band level within 0.5 dB.
bool AtLeastAsGood(const QualityFigures& peer, const QualityFigures& ours) {
  return peer.thdn1k <= ours.thdn1k + 6 && peer.level23k <= ours.level23k + 6 &&
         peer.level20k >= ours.level20k - 0.5;
}

// Per peer family, the lowest setting of its ladder that is at least as good as ours, or its best
// setting when none is.
std::vector<const BenchCandidate*> Comparable(const std::vector<BenchCandidate>& peers,
                                              std::map<std::string, QualityFigures>& quality,
                                              const QualityFigures& ours) {
  std::vector<const BenchCandidate*> chosen;
  for (size_t i = 0; i < peers.size(); ++i) {
    const bool last = i + 1 == peers.size() || peers[i + 1].family != peers[i].family;
    const bool taken = !chosen.empty() && chosen.back()->family == peers[i].family;
    if (!taken && (AtLeastAsGood(quality[peers[i].name], ours) || last)) chosen.push_back(&peers[i]);
  }
  return chosen;
}


// Opening a converter: the first of its pair (which designs the filter) beside one opened while
// another of the pair is open (which shares it), each the best of many opens and closes.
double OpenSeconds(uint32_t in, uint32_t out, uint32_t quality, bool pairOpen) {
  const ConvFormat fin = {kConvTagFloat, 2, in, 32, 0, 0}, fout = {kConvTagFloat, 2, out, 32, 0, 0};
  const ConvOptions options = {0, quality, 0};
  ConvState* held = nullptr;
  if (pairOpen && ConvOpen(&held, kConvLevelUnity, &fin, &fout, &options) != kConvOk) return 0;
  double best = 1e9;
  for (int k = 0; k < 40; ++k) {
    ConvState* s = nullptr;
    const auto t0 = std::chrono::steady_clock::now();
    const ConvResult r = ConvOpen(&s, kConvLevelUnity, &fin, &fout, &options);
    ConvClose(&s);
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    if (r != kConvOk) return 0;
  }
  ConvClose(&held);
  return best;
}

void SummariseOpening() {
  for (uint32_t quality : {0u, 1u}) {
    const double first = OpenSeconds(44100, 48000, quality, false), shared = OpenSeconds(44100, 48000, quality, true);
    char a[96], b[80];
    std::snprintf(a, sizeof a, "%.1f \u00b5s beside another of the pair (%.2f %% of the first)", shared * 1e6,
                  100.0 * shared / first);
    std::snprintf(b, sizeof b, "the first of the pair %.3f ms", first * 1e3);
    std::printf("opening 44.1 -> 48 kHz q%u: first %.3f ms, with the pair open %.3f ms\n", quality, first * 1e3,
                shared * 1e3);
    PrintSummaryRow("opening a converter, 44.1 \u2192 48 kHz, q" + std::to_string(quality), a, b, first / shared);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Repetitions run in random order across all candidates, so that a slow spell of this shared
  // machine falls on some repetitions of many candidates rather than on every repetition of one.
  std::vector<char*> args(argv, argv + argc);
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  std::vector<BenchCandidate> ours = OurCandidates(), peers = PeerCandidates();
  std::vector<const BenchCandidate*> all;
  for (const auto& c : ours) all.push_back(&c);
  for (const auto& c : peers) all.push_back(&c);

  std::printf("Quality (dB): THD+N 1 kHz at -1 dBFS 44.1->48 | 23 kHz after 48->44.1 | 20 kHz after 48->44.1\n");
  std::map<std::string, QualityFigures> quality;
  for (const BenchCandidate* c : all) {
    quality[c->name] = MeasureQuality(*c);
    const QualityFigures& q = quality[c->name];
    std::printf("  %-22s %8.1f %8.1f %8.2f\n", c->name.c_str(), q.thdn1k, q.level23k, q.level20k);
  }
  const MachineLimit limit = MeasureMachineLimit();
  // The limit of the widest table that this processor runs: 16 lanes where the avx512 table runs.
  const ConvDispatch* avx512 = ConvDispatchNamed("avx512");
  const int lanes = limit.lanes16.measured && avx512 && ConvDispatchRuns(avx512) ? 16 : 8;
  for (const LaneLimit* l : {&limit.lanes8, &limit.lanes16}) {
    if (!l->measured) continue;
    const double hz = limit.clockHz;
    std::printf("Machine, one core, %d-lane float, per cycle at %.2f GHz: %.2f mul, %.2f add, %.2f mul and %.2f add "
                "together, %.2f kernel-shaped mul+add pairs, %.2f loads\n",
                l == &limit.lanes8 ? 8 : 16, hz / 1e9, l->mulPerSec / hz, l->addPerSec / hz, l->bothPerSec / hz,
                l->bothPerSec / hz, l->pairPerSec / hz, l->loadPerSec / hz);
  }

  // Beside the chosen table, the avx table where the chosen one is wider: its rows are the
  // figures of processors without AVX-512.
  const BenchCandidate* second = nullptr;
  for (const auto& c : ours) {
    if (c.name == "rawconv avx q0" && &c != &ours.front()) second = &c;
  }
  const BenchCandidate* soxrHq = nullptr;
  for (const auto& c : peers) {
    if (c.name == "soxr HQ") soxrHq = &c;
  }
  for (const RatePair& p : kPairs) {
    std::vector<const BenchCandidate*> run = all;
    if (p.channels != 2) run = {&ours.front(), soxrHq};
    if (p.channels != 2 && second) run.push_back(second);
    for (const BenchCandidate* c : run) {
      if (!c) continue;
      benchmark::RegisterBenchmark((c->name + " " + PairName(p)).c_str(), Throughput, c, p)
          ->Unit(benchmark::kMillisecond)
          ->MinTime(0.25)
          ->Repetitions(kRepetitions);
    }
  }
  BenchCollector collector("frames/s");
  benchmark::RunSpecifiedBenchmarks(&collector);

  // Summary: our default kernel (the first candidate: the table the engine chooses here, normal
  // quality) and the avx table beside it, against each peer family's first comparable setting and
  // against the ceiling of the widest table's lanes.
  const auto mega = [](double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f M", v / 1e6);
    return std::string(text);
  };
  // Cycles per output frame beside the multiply-add limit of the filter's taps.
  const auto share = [&](const std::string& job, double me, int channels, int taps) {
    if (!limit.measured) return;
    const double cap = LimitFramesPerSec(limit, lanes, channels, taps);
    std::printf("  machine limit (%d taps, %d lanes) %8.1f  ratio %.2f\n", taps, lanes, cap / 1e6, cap / me);
    char cycles[48], ceiling[112];
    std::snprintf(cycles, sizeof cycles, "%.1f cycles per frame", limit.clockHz / me);
    std::snprintf(ceiling, sizeof ceiling, "%d-lane multiply-add limit of %d taps, %.1f cycles per frame", lanes, taps,
                  limit.clockHz / cap);
    PrintSummaryRow(job, cycles, ceiling, me / cap);
  };
  std::vector<const BenchCandidate*> summarised = {&ours.front()};
  if (second) summarised.push_back(second);
  for (const BenchCandidate* mineAt : summarised) {
    const BenchCandidate& mine = *mineAt;
    const QualityFigures& mq = quality[mine.name];
    std::printf("\nSummary, Mframes/s (ratio = %s / other)\n", mine.name.c_str());
    for (const RatePair& p : kPairs) {
      const double me = collector.speed[mine.name + " " + PairName(p)];
      std::printf("%s: %s %.1f\n", PairName(p).c_str(), mine.name.c_str(), me / 1e6);
      const std::string job =
          KiloHertz(p.in) + " \u2192 " + KiloHertz(p.out) + " kHz, " + mine.name + ", " + Layout(p.channels);
      std::vector<const BenchCandidate*> against = {soxrHq};
      if (p.channels == 2) against = Comparable(peers, quality, mq);
      for (const BenchCandidate* c : against) {
        if (!c) continue;
        const double s = collector.speed[c->name + " " + PairName(p)];
        const bool below = !AtLeastAsGood(quality[c->name], mq);
        std::printf("  vs %-22s %8.1f  ratio %.2f%s\n", c->name.c_str(), s / 1e6, me / s,
                    below ? "  (its best setting, below our quality)" : "");
        PrintSummaryRow(job, mega(me) + " frames/s", c->name + (below ? " (its best)" : "") + " " + mega(s), me / s);
      }
      share(job, me, p.channels, p.tapsNormal);
    }
    // Quality 1 beside libsoxr's very high quality, stereo.
    std::string fine = mine.name;
    fine.replace(fine.size() - 2, 2, "q1");
    for (const BenchCandidate& vhq : peers) {
      if (vhq.name != "soxr VHQ") continue;
      for (const RatePair& p : kPairs) {
        if (p.channels != 2) continue;
        const double me = collector.speed[fine + " " + PairName(p)];
        const double s = collector.speed[vhq.name + " " + PairName(p)];
        std::printf("%s: %s %.1f vs %s %.1f  ratio %.2f\n", PairName(p).c_str(), fine.c_str(), me / 1e6,
                    vhq.name.c_str(), s / 1e6, me / s);
        const std::string job = KiloHertz(p.in) + " \u2192 " + KiloHertz(p.out) + " kHz, " + fine + ", stereo";
        PrintSummaryRow(job, mega(me) + " frames/s", vhq.name + " " + mega(s), me / s);
        ConvResampleShape shape;
        if (ConvResampleShapeFor(p.in, p.out, 1, &shape)) share(job, me, 2, shape.taps);
      }
    }
  }
  SummariseOpening();
  benchmark::Shutdown();
  return 0;
}
