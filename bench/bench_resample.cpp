// Resampler speed beside measured quality, for our routine tables and the peer libraries, and
// the machine's arithmetic ceiling, all in one run. Single-threaded, float, fed in blocks of 4096
// frames; speeds are output frames per second, each the best of five repetitions. Stereo runs
// every candidate; the mono and six-channel jobs run our default table beside libsoxr HQ.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <random>

#include "bench/collector.h"
#include "bench/machine_limit.h"
#include "bench/resample_peers.h"
#include "bench/resample_quality.h"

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
  if (limit.measured) {
    std::printf("Machine, one core, 8-lane float: %.2f G mul/s, %.2f G add/s, %.2f G mul+add pairs/s, %.2f GHz\n",
                limit.mulPerSec / 1e9, limit.addPerSec / 1e9, limit.pairPerSec / 1e9, limit.clockHz / 1e9);
  }

  const BenchCandidate* soxrHq = nullptr;
  for (const auto& c : peers) {
    if (c.name == "soxr HQ") soxrHq = &c;
  }
  for (const RatePair& p : kPairs) {
    std::vector<const BenchCandidate*> run = all;
    if (p.channels != 2) run = {&ours.front(), soxrHq};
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
  // quality) against each peer family's first comparable setting and against the ceiling.
  const BenchCandidate& mine = ours.front();
  const QualityFigures& mq = quality[mine.name];
  std::printf("\nSummary, Mframes/s (ratio = %s / other)\n", mine.name.c_str());
  const auto mega = [](double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f M", v / 1e6);
    return std::string(text);
  };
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
    if (limit.measured) {
      // The ceiling: 2 x taps x channels operations per output frame at the measured rate of
      // 8-lane multiply-add pairs; as cycles per output frame at the measured clock.
      const double cap = LimitFramesPerSec(limit, p.channels, p.tapsNormal);
      std::printf("  machine limit (%d taps)    %8.1f  ratio %.2f\n", p.tapsNormal, cap / 1e6, cap / me);
      char cycles[48], ceiling[96];
      std::snprintf(cycles, sizeof cycles, "%.1f cycles per frame", limit.clockHz / me);
      std::snprintf(ceiling, sizeof ceiling, "multiply-add limit of %d taps, %.1f cycles per frame",
                    p.tapsNormal, limit.clockHz / cap);
      std::printf("  cycles per output frame %.1f, at the limit %.1f: %.0f %% of the limit\n", limit.clockHz / me,
                  limit.clockHz / cap, 100 * me / cap);
      PrintSummaryRow(job, cycles, ceiling, me / cap);
    }
  }
  // Quality 1 beside libsoxr's very high quality, stereo: reported, no goal.
  const BenchCandidate& fine = ours[1];
  for (const BenchCandidate& vhq : peers) {
    if (vhq.name != "soxr VHQ") continue;
    for (const RatePair& p : kPairs) {
      if (p.channels != 2) continue;
      const double me = collector.speed[fine.name + " " + PairName(p)];
      const double s = collector.speed[vhq.name + " " + PairName(p)];
      std::printf("%s: %s %.1f vs %s %.1f  ratio %.2f\n", PairName(p).c_str(), fine.name.c_str(), me / 1e6,
                  vhq.name.c_str(), s / 1e6, me / s);
      PrintSummaryRow(KiloHertz(p.in) + " \u2192 " + KiloHertz(p.out) + " kHz, " + fine.name + ", stereo",
                      mega(me) + " frames/s", vhq.name + " " + mega(s), me / s);
    }
  }
  benchmark::Shutdown();
  return 0;
}
