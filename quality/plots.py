"""The pictures of docs/quality.md (matplotlib, drawn without a display)."""
import io

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
from PIL import Image  # noqa: E402  (Debian's python3-pil, which matplotlib itself uses)

import measure as m  # noqa: E402

DPI = 100
COLOURS_KEPT = 128  # the pictures are stored with a palette of this many colours: a fraction of the bytes
STEP_DB = 5  # the spectrograms' colours change every 5 dB
FLOOR_DB, TOP_DB = -180, 0  # one colour scale for every spectrogram
COLOURS = {"rawconv q0": "#d62728", "rawconv q1": "#8c1a1a", "soxr HQ": "#1f77b4", "soxr VHQ": "#17becf",
           "samplerate best": "#2ca02c", "speexdsp q10": "#9467bd"}


def khz(rate):
    return f"{rate / 1000:g}"


def pair_title(rate_in, rate_out):
    return f"{khz(rate_in)} \u2192 {khz(rate_out)} kHz"


def _save(fig, path):
    buffer = io.BytesIO()
    fig.savefig(buffer, dpi=DPI, format="png")
    plt.close(fig)
    buffer.seek(0)
    Image.open(buffer).convert("RGB").quantize(COLOURS_KEPT).save(path, optimize=True)


def _grid(names):
    fig, axes = plt.subplots(2, 3, figsize=(12, 6.6), sharex=True, sharey=True, constrained_layout=True)
    return fig, dict(zip(names, axes.flat))


def sweeps(path, rate_in, rate_out, draws):
    fig, axes = _grid(draws)
    for name, ax in axes.items():
        t, f, level = draws[name]["sweep"]
        image = ax.imshow(np.clip(level, FLOOR_DB, TOP_DB), origin="lower", aspect="auto",
                          cmap=plt.get_cmap("inferno", (TOP_DB - FLOOR_DB) // STEP_DB),
                          vmin=FLOOR_DB, vmax=TOP_DB, extent=(t[0], t[-1], f[0] / 1000, f[-1] / 1000),
                          interpolation="nearest")
        ax.set_title(name)
    for ax in list(axes.values())[3:]:
        ax.set_xlabel("time (s)")
    for ax in list(axes.values())[::3]:
        ax.set_ylabel("output frequency (kHz)")
    fig.colorbar(image, ax=list(axes.values()), label="dB re full scale", shrink=0.9)
    fig.suptitle(f"Linear sweep 0 to {khz(rate_in / 2)} kHz at {m.SINE_DB:g} dBFS, {pair_title(rate_in, rate_out)}: "
                 "anything but the one rising line is aliasing, images or noise")
    _save(fig, path)


def responses(path, rate_in, rate_out, draws):
    fn = m.lower_nyquist(rate_in, rate_out)
    fig, (passband, edge, whole) = plt.subplots(3, 1, figsize=(10, 10), constrained_layout=True)
    for name, d in draws.items():
        style = {"color": COLOURS.get(name), "label": name, "linewidth": 1.0}
        pf, pg = d["passband"]
        passband.plot(pf / 1000, m.db(pg), **style)
        f, g = d["response"]
        edge.plot(f / 1000, m.db(g), **style)
        whole.plot(f / 1000, m.db(g), **style)
    passband.set(xlim=(0, fn / 1000), ylim=(-0.5, 0.05), ylabel="dB",
                 title="Passband, from periodic white noise (every other bin of a random-phase multisine)")
    edge.set(xlim=(0.85 * fn / 1000, 1.15 * fn / 1000), ylim=(-200, 5), ylabel="dB",
             title="Around the lower Nyquist frequency, from impulses (all the filter's phases interleaved)")
    whole.set(xlim=(0, max(rate_in, rate_out) / 1000), ylim=(-200, 5), ylabel="dB", xlabel="frequency (kHz)",
              title="The whole filter to the higher rate, from impulses (the peak of each drawn stretch)")
    for ax in (passband, edge, whole):
        ax.grid(True, alpha=0.3)
        ax.axvline(fn / 1000, color="grey", linewidth=0.8, linestyle="--")
    for share in (m.PASS_SHARE, m.STOP_SHARE):
        edge.axvline(share * fn / 1000, color="grey", linewidth=0.8, linestyle=":")
    passband.legend(loc="lower left", ncol=3, fontsize="small")
    fig.suptitle(f"Magnitude response, {pair_title(rate_in, rate_out)}\n(dashed: the lower Nyquist "
                 "frequency; dotted: where the passband ends and the stopband begins)")
    _save(fig, path)


def impulses(path, rate_in, rate_out, draws, delays):
    fig, axes = plt.subplots(2, 3, figsize=(12, 6.6), sharey=True, constrained_layout=True)
    for (name, d), ax in zip(draws.items(), axes.flat):
        t, y = d["impulse"]
        ax.plot(t * 1000, y, color=COLOURS.get(name), linewidth=0.9)
        ax.set_xlim(delays[name] * 1000 - 1.5, delays[name] * 1000 + 1.5)
        ax.set_title(f"{name}: delay {delays[name] * 1000:.3f} ms")
        ax.grid(True, alpha=0.3)
    for ax in axes[1]:
        ax.set_xlabel("time after the input impulse (ms)")
    fig.suptitle(f"Impulse response at the output rate, {pair_title(rate_in, rate_out)}: a unit impulse in; "
                 "what comes before the peak is pre-ringing")
    _save(fig, path)
