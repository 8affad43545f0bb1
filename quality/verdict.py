"""The words of docs/quality.md: how each figure is measured, and what the figures of this run
say about rawconv beside its peers."""
import measure as m

# Another peer is in rawconv's speed class when it is at most this many times slower.
SPEED_CLASS = 2.0

# How much better a peer's figure must be before it counts against rawconv, and which way is better.
MARGINS = [
    ("edge", "passband edge", 100.0, +1, lambda v: f"{v / 1000:.2f} kHz"),
    ("ripple", "ripple", 0.01, -1, lambda v: f"{v:.3f} dB"),
    ("stopband", "stopband", 3.0, -1, lambda v: f"{v:.0f} dB"),
    ("image", "image of a tone at 0.95", 6.0, -1, lambda v: f"{v:.0f} dB"),
    ("above", "tone above", 6.0, -1, lambda v: f"{v:.0f} dB"),
    ("thdn", "THD+N", 3.0, -1, lambda v: f"{v:.0f} dB"),
    ("round_trip", "round trip", 3.0, +1, lambda v: f"{v:.0f} dB"),
]


def method(table_name):
    return [
        "Every resampler gets the same mono 32-bit float signals: rawconv through its tool (`rawconv -f`,",
        "and `--quality 1`) on float WAV files, libsoxr (HQ, VHQ), libsamplerate (SINC_BEST) and speexdsp",
        "(quality 10) through `quality_peers`, a small program over Debian's libraries. fN below is the",
        "lower of the two Nyquist frequencies (22.05 kHz at every pair here); the passband is 0 to",
        f"{m.PASS_SHARE} fN, the stopband everything from {m.STOP_SHARE} fN up (what lies there folds back into",
        "the passband).",
        "",
        "- **Sweep spectrograms**: a linear sweep from 0 Hz to the input's Nyquist frequency at "
        f"{m.SINE_DB:g} dBFS over 8 s;",
        "  Kaiser-windowed frames (beta 20), one colour scale from -180 to 0 dB re full scale. The rising",
        "  line is the signal; a line that falls is aliasing (down-sampling) or an image (up-sampling).",
        "- **Magnitude response**: the passband from periodic white noise (a multisine on every other bin",
        "  with random phases, whose aliases and images all land on the bins left empty, so each",
        "  excited bin's |Y|/|X| is that frequency's response exactly); the rest from impulses: one at",
        "  each of the filter's phases, interleaved into the whole continuous response (sampled at L",
        "  times the input rate), whose spectrum is drawn to the higher of the two rates.",
        "- **passband edge**: the first frequency at -0.1 dB; **ripple**: peak to peak over the passband;",
        "  **-3 dB**: the first frequency at -3 dB; **stopband**: the highest level of the response",
        "  anywhere in the stopband, up to L times the input rate over two.",
        "- **image, tone at 0.95**: a tone at 0.95 fN; the strongest other component of the output",
        "  (up-sampling: its image just past fN), dB below the tone's input level.",
        "- **tone above**: up-sampling, a tone at 0.975 fN, whose image lies at 1.025 fN;",
        "  down-sampling, a tone at 1.05 fN, above the new Nyquist, and the level of its alias.",
        "- **THD+N 1 kHz**: a 1 kHz tone at -1 dBFS; all that is left after the best fit of a 1 kHz sine,",
        "  beside that sine (rms, full output band).",
        "- **round trip**: white noise with nothing above the passband, A -> B -> A through the same",
        "  resampler, against the original once lined up to a fraction of a sample (SNR).",
        "- **delay**: where the interleaved impulse response peaks, after the input impulse.",
        "- **speed**: stereo float in blocks of 4096 frames fed to a running resampler, output frames per",
        "  second, best of five repetitions of 0.3 s, all candidates in turn in one run of `quality_peers`",
        f"  (rawconv through the engine with its {table_name} routines,",
        "  which give the tool's bytes); the ratio is beside soxr HQ of the same run. `make bench` has",
        "  the full benchmarks.",
    ]


def above_column(rate_in, rate_out):
    fn = m.lower_nyquist(rate_in, rate_out)
    if rate_out > rate_in:
        return (f"Tone above: the image of a tone at {0.975 * fn / 1000:.2f} kHz, near "
                f"{(2 - 0.975) * fn / 1000:.2f} kHz.")
    return (f"Tone above: the alias of a tone at {1.05 * fn / 1000:.2f} kHz (above the new Nyquist), "
            f"near {0.95 * fn / 1000:.2f} kHz.")


def _better(key, sign, margin, peer, ours):
    return sign * (peer - ours) > margin


# The peer each level is set beside wherever it is (as make bench does), whatever its speed.
PAIRED = {"rawconv q0": "soxr HQ", "rawconv q1": "soxr VHQ"}
PEERS = ("soxr HQ", "soxr VHQ", "samplerate best", "speexdsp q10")


def _differences(mine, theirs):
    """(worse, better): the labels of the figures in which rawconv is clearly behind, ahead."""
    worse = [label for key, label, margin, sign, _ in MARGINS if _better(key, sign, margin, theirs[key], mine[key])]
    better = [label for key, label, margin, sign, _ in MARGINS if _better(key, sign, margin, mine[key], theirs[key])]
    return worse, better


def _where(found, pairs):
    """'stopband, ripple (down-sampling), ...' from (label, pair) items: where each label holds."""
    up = {p for p in pairs if p[1] > p[0]}
    parts = []
    for label in dict.fromkeys(label for label, _ in found):
        at = {pair for lab, pair in found if lab == label}
        where = ("" if at == set(pairs) else " (up-sampling)" if at == up else
                 " (down-sampling)" if at == set(pairs) - up else
                 " (" + ", ".join(pairs_name(p) for p in pairs if p in at) + ")")
        parts.append(label + where)
    return ", ".join(parts) or "nothing"


def comparisons(pairs, figures, speeds):
    lines = []
    for ours, peer in PAIRED.items():
        worse, better = [], []
        for pair in pairs:
            w, b = _differences(figures[pair, ours], figures[pair, peer])
            worse += [(label, pair) for label in w]
            better += [(label, pair) for label in b]
        ratios = [speeds[p][ours] / speeds[p][peer] for p in pairs]
        lines.append(f"- **{ours} beside {peer}** ({min(ratios):.2f} to {max(ratios):.2f} times its speed): "
                     f"worse in {_where(worse, pairs)}; better in {_where(better, pairs)}.")
    lines += ["", "Every figure in which a peer of rawconv's speed class is clearly better: the peer set beside",
              f"that level above, and any other peer at most {SPEED_CLASS:g} times slower (stereo, this run).", ""]
    found = False
    for pair in pairs:
        for ours in PAIRED:
            mine, fast = figures[pair, ours], speeds[pair][ours]
            for peer in PEERS:
                if peer != PAIRED[ours] and speeds[pair][peer] * SPEED_CLASS < fast:
                    continue
                theirs = figures[pair, peer]
                worse = [f"{label} {show(mine[key])} against {show(theirs[key])}"
                         for key, label, margin, sign, show in MARGINS
                         if _better(key, sign, margin, theirs[key], mine[key])]
                if worse:
                    found = True
                    lines.append(f"- {pairs_name(pair)}, {ours} ({fast / 1e6:.0f} M/s) beside {peer} "
                                 f"({speeds[pair][peer] / 1e6:.0f} M/s): " + "; ".join(worse) + ".")
    if not found:
        lines.append("- None in this run.")
    return lines


def pairs_name(pair):
    return f"{pair[0] / 1000:g} \u2192 {pair[1] / 1000:g} kHz"


def new_level(pairs, figures, speeds):
    up = [p for p in pairs if p[1] > p[0]]
    down = [p for p in pairs if p[1] < p[0]]
    fn = m.lower_nyquist(*pairs[0]) / 1000

    def span(pair_list, name, key, scale=1.0, fmt="{:.0f}"):
        values = sorted({fmt.format(figures[p, name][key] * scale) for p in pair_list}, key=float)
        return values[0] if len(values) == 1 else f"{values[0]} to {values[-1]}"

    def mean(pair_list, name, key):
        return sum(figures[p, name][key] for p in pair_list) / len(pair_list) / 1000

    width_up = mean(up, "rawconv q0", "stop_start") - mean(up, "rawconv q0", "edge")
    width_down = mean(down, "rawconv q0", "stop_start") - mean(down, "rawconv q0", "edge")
    width_fine = mean(down, "rawconv q1", "stop_start") - mean(down, "rawconv q1", "edge")
    hq_edge = mean(down, "soxr HQ", "edge")
    longer = width_down / max(fn - hq_edge, 1e-3)
    slower = sum(speeds[p]["rawconv q0"] / speeds[p]["rawconv q1"] for p in pairs) / len(pairs)
    beside_hq = sum(speeds[p]["rawconv q0"] / speeds[p]["soxr HQ"] for p in down) / len(down) / longer
    khz = dict(scale=1e-3, fmt="{:.2f}")
    return [
        "**Up-sampling.** Both levels cut at the input's Nyquist frequency itself, so the transition",
        "band straddles fN and a tone just below it leaves an image just above it: the tone at",
        f"0.975 fN leaves an image at {span(up, 'rawconv q0', 'above')} dB at normal quality and",
        f"{span(up, 'rawconv q1', 'above')} dB at quality 1, where soxr HQ, which ends its transition at fN, "
        f"leaves {span(up, 'soxr HQ', 'above')} dB.",
        f"The normal level's transition runs from {span(up, 'rawconv q0', 'edge', **khz)} to "
        f"{span(up, 'rawconv q0', 'stop_start', **khz)} kHz (to -100 dB), {width_up:.2f} kHz wide.",
        "",
        "**Down-sampling.** The cut at 0.94 of the output's Nyquist frequency ends the normal level's",
        f"transition at {span(down, 'rawconv q0', 'stop_start', **khz)} kHz, near fN already (the alias of the "
        f"tone at 1.05 fN: {span(down, 'rawconv q0', 'above')} dB);",
        f"what it gives up is passband: its edge lies at {span(down, 'rawconv q0', 'edge', **khz)} kHz "
        f"(soxr HQ {span(down, 'soxr HQ', 'edge', **khz)}), its response has fallen by",
        f"{span(down, 'rawconv q0', 'ripple', fmt='{:.2f}')} dB at 0.9 fN, and every round trip through it reads "
        f"{span(pairs, 'rawconv q0', 'round_trip')} dB (soxr HQ {span(pairs, 'soxr HQ', 'round_trip')} dB).",
        "The same cut at quality 1, whose transition is narrower, ends it at "
        f"{span(down, 'rawconv q1', 'stop_start', **khz)} kHz,",
        f"short of fN: its edge lies at {span(down, 'rawconv q1', 'edge', **khz)} kHz where its length would "
        f"allow about {fn - width_fine:.1f} kHz.",
        "",
        "**Verdict.** The two levels are fixed by the plug-in's contract; a third would pay. A filter of",
        "the normal level's length, so of its speed, placed so that its transition ends at fN in both",
        f"directions, would keep a passband to about {fn - width_up:.1f} kHz up-sampling and put the straddling image",
        f"into the stopband (about {span(up, 'rawconv q0', 'stopband')} dB instead of "
        f"{span(up, 'rawconv q0', 'above')} dB), at the normal level's cost; its stopband would stay the normal",
        f"level's ({span(up, 'rawconv q0', 'stopband')} dB beside soxr HQ's {span(up, 'soxr HQ', 'stopband')} dB).",
        f"Down-sampling, reaching soxr HQ's passband ({hq_edge:.2f} kHz) with the transition still ending at",
        f"fN takes a filter about {longer:.1f} times as long as the normal one: if speed falls in proportion",
        f"to length, about {beside_hq:.1f} times soxr HQ's speed (this run, stereo), where quality 1, which has",
        f"that passband already, runs at 1/{slower:.1f} of the normal level's speed. Nothing in these figures",
        "asks for a change to the two levels themselves.",
    ]
