"""make quality: measures rawconv at both qualities beside the peer libraries on the same signals,
draws the pictures into docs/quality/ and writes docs/quality.md.

usage: report.py RAWCONV_TOOL QUALITY_PEERS DOCS_FOLDER COMMIT
"""
import os
import sys
import time
from concurrent.futures import ThreadPoolExecutor

import collect
import plots
import runners
import verdict

PAIRS = [(44100, 48000), (48000, 44100), (96000, 44100), (44100, 96000)]
WORKERS = 4  # resampler runs at once (each a process of its own)


def slug(rate_in, rate_out):
    return f"{plots.khz(rate_in)}-{plots.khz(rate_out)}"


def processor():
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return "unknown"


def measure_all(cands):
    jobs = {}
    with ThreadPoolExecutor(WORKERS) as pool:
        for pair in PAIRS:
            for c in cands:
                jobs[pair, c.name] = pool.submit(collect.measure_pair, c, *pair)
    return {key: job.result() for key, job in jobs.items()}


def cell(value, fmt):
    return "\u2014" if value is None else fmt.format(value)


def table(rate_in, rate_out, names, results, speed):
    rows = ["| resampler | passband edge (\u22120.1 dB) | ripple | \u22123 dB | stopband | image, tone at 0.95 | "
            "tone above | THD+N 1 kHz | round trip | delay | speed, stereo |",
            "|---|---|---|---|---|---|---|---|---|---|---|"]
    base = speed["soxr HQ"]
    for name in names:
        f = results[(rate_in, rate_out), name][0]
        rows.append(f"| {name} | {f['edge'] / 1000:.3f} kHz | {f['ripple']:.4f} dB | {f['minus3'] / 1000:.3f} kHz | "
                    f"{f['stopband']:.1f} dB | {f['image']:.1f} dB | {f['above']:.1f} dB | {f['thdn']:.1f} dB | "
                    f"{f['round_trip']:.1f} dB | {f['delay'] * 1000:.3f} ms | "
                    f"{speed[name] / 1e6:.1f} M/s ({speed[name] / base:.2f}\u00d7) |")
    return rows


def main(tool, program, docs, commit):
    cands = runners.candidates(tool, program)
    names = [c.name for c in cands]
    started = time.time()
    results = measure_all(cands)
    speeds, table_name = {}, ""
    for pair in PAIRS:  # one at a time, nothing else running
        speeds[pair], table_name = runners.speeds(program, *pair)
    pictures = os.path.join(docs, "quality")
    os.makedirs(pictures, exist_ok=True)
    for rate_in, rate_out in PAIRS:
        draws = {name: results[(rate_in, rate_out), name][1] for name in names}
        delays = {name: results[(rate_in, rate_out), name][0]["delay"] for name in names}
        s = slug(rate_in, rate_out)
        plots.sweeps(os.path.join(pictures, f"sweep-{s}.png"), rate_in, rate_out, draws)
        plots.responses(os.path.join(pictures, f"response-{s}.png"), rate_in, rate_out, draws)
        plots.impulses(os.path.join(pictures, f"impulse-{s}.png"), rate_in, rate_out, draws, delays)

    figures = {key: value[0] for key, value in results.items()}
    lines = ["# Resampling quality", "",
             "Written by `make quality` (scripts/quality.sh, quality/); do not edit by hand.", "",
             f"- date: {time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}",
             f"- processor: {processor()}, {os.cpu_count()} logical processors",
             f"- commit: {commit}",
             f"- measured in {time.time() - started:.0f} s", ""]
    lines += verdict.method(table_name)
    for rate_in, rate_out in PAIRS:
        s = slug(rate_in, rate_out)
        lines += ["", f"## {plots.pair_title(rate_in, rate_out)}", ""]
        lines += table(rate_in, rate_out, names, results, speeds[(rate_in, rate_out)])
        lines += ["", verdict.above_column(rate_in, rate_out), ""]
        lines += [f"![Sweep spectrograms, {plots.pair_title(rate_in, rate_out)}](quality/sweep-{s}.png)", "",
                  f"![Magnitude responses, {plots.pair_title(rate_in, rate_out)}](quality/response-{s}.png)", "",
                  f"![Impulse responses, {plots.pair_title(rate_in, rate_out)}](quality/impulse-{s}.png)"]
    lines += ["", "## Where rawconv is worse than a peer of its speed class", ""]
    lines += verdict.comparisons(PAIRS, figures, speeds)
    lines += ["", "## Would a new quality level pay?", ""]
    lines += verdict.new_level(PAIRS, figures, speeds)
    with open(os.path.join(docs, "quality.md"), "w") as f:
        f.write("\n".join(lines) + "\n")
    print(f"wrote {os.path.join(docs, 'quality.md')} and {len(PAIRS) * 3} pictures in {pictures}")


if __name__ == "__main__":
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    main(*sys.argv[1:])
