"""Runs every signal through every resampler for one rate pair and keeps the figures and what the
pictures need."""
import numpy as np

import measure as m

SWEEP_SECONDS = 8.0
TONE_SECONDS = 2.0
TRIP_SECONDS = 4.0
TONE_SHARE = 0.95  # the image tone, as a share of the lower Nyquist frequency
ABOVE_UP, ABOVE_DOWN = 0.975, 1.05  # the tone above it, up-sampling and down-sampling
PLOT_POINTS = 6000  # points of a drawn response: the peak of each stretch, so no spike is lost


def _peaks(freqs, gain, top):
    """The response up to `top` Hz, thinned to about PLOT_POINTS points by keeping the largest of
    each stretch."""
    keep = freqs <= top
    freqs, gain = freqs[keep], gain[keep]
    step = max(len(freqs) // PLOT_POINTS, 1)
    n = len(freqs) // step * step
    return freqs[:n:step], gain[:n].reshape(-1, step).max(axis=1)


def measure_pair(resample, rate_in, rate_out):
    """Figures (a dict of numbers) and drawings (a dict of arrays) of one resampler at one pair."""
    fn = m.lower_nyquist(rate_in, rate_out)
    fig, draw = {}, {}

    # Sweep
    y = resample(m.sweep(rate_in, SWEEP_SECONDS), rate_in, rate_out)
    draw["sweep"] = m.spectrogram(y, rate_out, 2048 if rate_out > 50000 else 1024)

    # The filter from impulses: whole response, delay, stopband, the impulse response itself.
    spacing = m.impulse_spacing(rate_in, rate_out)
    x, positions = m.impulse_train(rate_in, rate_out, spacing)
    y = resample(x, rate_in, rate_out)
    h, zero = m.interleave(y, rate_in, rate_out, positions, spacing)
    freqs, gain = m.response_from_impulses(h, rate_in, rate_out)
    fig["stopband"] = m.stopband_rejection(freqs, gain, rate_in, rate_out)
    fig["delay"] = m.delay_seconds(h, zero, rate_in, rate_out)
    draw["response"] = _peaks(freqs, gain, max(rate_in, rate_out))
    L, M = m.ratio(rate_in, rate_out)
    at = positions[0] * L / M  # where the first impulse lies, in output samples
    span = int(0.003 * rate_out)
    n = np.arange(int(at) - span, int(at) + span + int(fig["delay"] * rate_out) + 1)
    draw["impulse"] = ((n - at) / rate_out, y[n])

    # Passband from periodic noise.
    period = m.noise_period(rate_in, rate_out)
    x = m.multisine(period, 5)
    pf, pg = m.response_from_noise(x, resample(x, rate_in, rate_out), rate_in, rate_out, period)
    fig.update(m.passband_figures(pf, pg, rate_in, rate_out))
    fig["stop_start"] = m.stopband_start(freqs, gain, fig["minus3"])
    draw["passband"] = (pf, pg)

    # Tones: THD+N at 1 kHz; the image of a tone at 0.95 x the lower Nyquist (the strongest other
    # component of the output); and a tone above it: up-sampling, one at 0.975 x, whose image lies
    # just past that Nyquist; down-sampling, one at 1.05 x, above the new Nyquist, which aliases.
    y = m.steady(resample(m.tone(1000, rate_in, TONE_SECONDS), rate_in, rate_out), rate_out)
    fig["thdn"] = m.thd_n(y, rate_out, 1000)
    for key, share in (("image", TONE_SHARE), ("above", ABOVE_UP if rate_out > rate_in else ABOVE_DOWN)):
        f0 = share * fn
        y = m.steady(resample(m.tone(f0, rate_in, TONE_SECONDS), rate_in, rate_out), rate_out)
        fig[key + "_freq"], level = m.strongest_other(y, rate_out, exclude=f0 if f0 < rate_out / 2 else None)
        fig[key] = level - m.SINE_DB

    # Round trip A -> B -> A of noise with nothing above the passband.
    x = m.band_limited_noise(rate_in, TRIP_SECONDS, m.PASS_SHARE * fn)
    z = resample(resample(x, rate_in, rate_out), rate_out, rate_in)
    fig["round_trip"], _ = m.round_trip_snr(x, z, rate_in)
    return fig, draw
