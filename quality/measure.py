"""Test signals and the measurements made on a resampler's output (numpy and scipy only).

A resampler here is any function resample(x, rate_in, rate_out) -> y on mono float arrays. Levels
are in dB relative to full scale (a sine of amplitude 1 is 0 dB) or relative to the input where
said so.
"""
from math import gcd

import numpy as np

FLOOR = 1e-20  # below every level these measurements can see (about -400 dB)
SINE_DB = -1.0  # the level of the test tones and the sweep, dB re full scale
KAISER_BETA = 30.0  # side lobes near -270 dB: nothing a float signal holds leaks past them
LOBE_BINS = 12  # half the main lobe of that window, in FFT bins


def db(x):
    return 20 * np.log10(np.maximum(np.abs(x), FLOOR))


def amplitude(level_db):
    return 10 ** (level_db / 20)


def ratio(rate_in, rate_out):
    """(L, M): output rate / input rate as the reduced fraction L/M."""
    g = gcd(rate_in, rate_out)
    return rate_out // g, rate_in // g


def lower_nyquist(rate_in, rate_out):
    return min(rate_in, rate_out) / 2


def tone(freq, rate, seconds, level_db=SINE_DB):
    t = np.arange(int(seconds * rate)) / rate
    return amplitude(level_db) * np.sin(2 * np.pi * freq * t)


def sweep(rate, seconds, level_db=SINE_DB):
    """A linear sweep from 0 Hz to the Nyquist frequency of `rate`."""
    t = np.arange(int(seconds * rate)) / rate
    return amplitude(level_db) * np.sin(np.pi * (rate / 2) * t * t / seconds)


def steady(y, rate, skip_seconds=0.25):
    """`y` without its first and last `skip_seconds` (start-up and drain of every filter)."""
    skip = int(skip_seconds * rate)
    return y[skip : len(y) - skip]


def _spectrum(y):
    w = np.kaiser(len(y), KAISER_BETA)
    power = np.abs(np.fft.rfft(y * w)) ** 2
    return power, len(y) * np.sum(w * w)


def _lobe_amplitude(power, norm, centre):
    lo, hi = max(centre - LOBE_BINS, 0), min(centre + LOBE_BINS + 1, len(power))
    return np.sqrt(4 * np.sum(power[lo:hi]) / norm)


def tone_level(y, rate, freq):
    """The level (dB re full scale) of the component of `y` at `freq`: the energy in the main lobe
    of a Kaiser-windowed spectrum, so that a tone between two bins reads the same."""
    power, norm = _spectrum(y)
    return db(_lobe_amplitude(power, norm, int(round(freq * len(y) / rate))))


def strongest_other(y, rate, exclude=None):
    """(frequency, level dB re full scale) of the strongest component of `y` outside the main
    lobe at `exclude` (Hz; None excludes nothing) and outside 0 Hz."""
    power, norm = _spectrum(y)
    masked = power.copy()
    masked[: LOBE_BINS + 1] = 0
    if exclude is not None:
        centre = int(round(exclude * len(y) / rate))
        masked[max(centre - 2 * LOBE_BINS, 0) : centre + 2 * LOBE_BINS + 1] = 0
    peak = int(np.argmax(masked))
    return peak * rate / len(y), db(_lobe_amplitude(power, norm, peak))


def thd_n(y, rate, freq):
    """THD+N in dB: what is left of `y` after the best fit of a sine at `freq` (and an offset),
    beside the fitted sine, both as rms."""
    t = np.arange(len(y)) / rate
    basis = np.stack([np.sin(2 * np.pi * freq * t), np.cos(2 * np.pi * freq * t), np.ones_like(t)], axis=1)
    coef, *_ = np.linalg.lstsq(basis, y, rcond=None)
    rest = y - basis @ coef
    return db(np.sqrt(np.mean(rest * rest)) / (np.hypot(coef[0], coef[1]) / np.sqrt(2)))


# Magnitude response from periodic white noise: a sum of equal sines on every other bin of a period
# of N input samples, at random phases. N is chosen so that the output period N*L/M is whole and
# every alias or image of an excited bin lands on a bin that was not excited; then each excited
# output bin holds that frequency's own response, and |H| = |Y| / |X| exactly.


def noise_period(rate_in, rate_out, periods_per_ratio=201):
    """Input samples in one period of the response signal: M times an odd number. The output's
    period is then L times it, and of the two periods the one at the higher rate has the parity
    that sends every alias (down) or image (up) of an even bin to an odd one."""
    _, M = ratio(rate_in, rate_out)
    return M * periods_per_ratio


def multisine(period, periods, seed=1, level_db=-6.0):
    """`periods` periods of the response signal, excited on the even bins below the Nyquist
    frequency; the peak is scaled to `level_db`."""
    rng = np.random.default_rng(seed)
    spectrum = np.zeros(period // 2 + 1, dtype=complex)
    spectrum[2 : period // 2 : 2] = np.exp(2j * np.pi * rng.random(len(spectrum[2 : period // 2 : 2])))
    one = np.fft.irfft(spectrum, period)
    one *= amplitude(level_db) / np.max(np.abs(one))
    return np.tile(one, periods)


def response_from_noise(x, y, rate_in, rate_out, period, skip_periods=2):
    """(frequencies, |H|) over 0 .. the lower Nyquist frequency from the multisine `x` and the
    resampler's output `y`, one period read after `skip_periods` (the filter's start-up)."""
    L, M = ratio(rate_in, rate_out)
    out_period = period * L // M
    X = np.fft.rfft(x[skip_periods * period : (skip_periods + 1) * period])
    Y = np.fft.rfft(y[skip_periods * out_period : (skip_periods + 1) * out_period])
    top = int(lower_nyquist(rate_in, rate_out) * period / rate_in)
    bins = np.arange(2, min(top, period // 2), 2)
    # The same bin index is the same frequency at both rates: both periods last period/rate_in.
    gain = np.abs(Y[bins]) / np.abs(X[bins]) * (period / out_period)
    return bins * rate_in / period, gain


# The bands every figure uses, whatever the resampler: the passband is 0 Hz .. 0.9 x the lower
# Nyquist frequency, the stopband everything from 1.1 x it up. What lies at 1.1 x folds back to
# 0.9 x (a tone above the new Nyquist aliases, an image lies as far above it as its tone below).
PASS_SHARE, STOP_SHARE = 0.9, 1.1


def passband_figures(freqs, gain, rate_in, rate_out):
    """Passband edge (first frequency below -0.1 dB), ripple (peak to peak in dB over the
    passband) and the -3 dB point, from a response that starts at 0 dB."""
    level = db(gain)

    def first_below(limit):
        below = np.nonzero(level < limit)[0]
        if len(below) == 0:
            return freqs[-1]
        i = below[0]
        if i == 0:
            return freqs[0]
        # Between the two measured points, linearly in dB.
        f0, f1, l0, l1 = freqs[i - 1], freqs[i], level[i - 1], level[i]
        return f0 + (f1 - f0) * (l0 - limit) / (l0 - l1)

    band = level[freqs <= PASS_SHARE * lower_nyquist(rate_in, rate_out)]
    ripple = float(np.max(band) - np.min(band)) if len(band) else 0.0
    return {"edge": first_below(-0.1), "ripple": ripple, "minus3": first_below(-3.0)}


# The filter itself from impulses: one impulse at each of the M phases, far enough apart that their
# responses do not meet. The output of the impulse at input sample p, at output sample n, is the
# continuous response at (n*M - p*L) / (L * rate_in) seconds; interleaved, they give the whole
# response sampled at L * rate_in, whose spectrum is the magnitude response up to L * rate_in / 2.


def impulse_spacing(rate_in, rate_out, least=8192):
    """The first spacing from `least` input samples on that is coprime to M."""
    _, M = ratio(rate_in, rate_out)
    s = least
    while gcd(s, M) != 1:
        s += 1
    return s


def impulse_train(rate_in, rate_out, spacing, lead=None):
    """An input holding M unit impulses `spacing` samples apart (spacing coprime to M, so that
    each falls on another phase), starting `lead` samples in, with `lead` after the last."""
    _, M = ratio(rate_in, rate_out)
    lead = spacing if lead is None else lead
    positions = lead + spacing * np.arange(M)
    x = np.zeros(positions[-1] + lead + 1)
    x[positions] = 1.0
    return x, positions


def interleave(y, rate_in, rate_out, positions, spacing):
    """The continuous impulse response sampled at L * rate_in, from the output `y` of
    impulse_train, as (samples, index of time zero): time zero is the input impulse."""
    L, M = ratio(rate_in, rate_out)
    half = (spacing * L // M) // 2
    first = int(round(positions[0] * L / M))
    delay = int(np.argmax(np.abs(y[first - half : first + half]))) - half  # whole output samples
    js, values = [], []
    for p in positions:
        centre = int(round(p * L / M)) + delay
        n = np.arange(max(centre - half, 0), min(centre + half, len(y)))
        js.append(n * M - p * L)
        values.append(y[n])
    js, values = np.concatenate(js), np.concatenate(values)
    # Each impulse fills one residue of the index modulo M; keep the stretch that every one covers.
    lo, hi = delay * M - (half - 1) * M, delay * M + (half - 1) * M
    keep = (js >= lo) & (js < hi)
    js, values = js[keep], values[keep]
    h = np.zeros(hi - lo)
    h[js - lo] = values
    if len(np.unique(js)) != len(h):
        raise ValueError("the impulses do not cover every phase once")
    return h, -lo


def response_from_impulses(h, rate_in, rate_out):
    """(frequencies, |H|) of the interleaved response h (gain L at 0 Hz for a unit-gain
    resampler), from 0 Hz to L * rate_in / 2, padded to at least twice its length so that no
    side lobe's peak falls between two points."""
    L, _ = ratio(rate_in, rate_out)
    rate = L * rate_in
    n = 1 << (2 * len(h) - 1).bit_length()
    H = np.abs(np.fft.rfft(h, n)) / L
    return np.arange(len(H)) * rate / n, H


def stopband_rejection(freqs, gain, rate_in, rate_out):
    """The highest level (dB) anywhere in the stopband."""
    return float(np.max(db(gain[freqs >= STOP_SHARE * lower_nyquist(rate_in, rate_out)])))


def stopband_start(freqs, gain, after, level_db=-100.0):
    """The first frequency above `after` at which the response is `level_db` or lower: where the
    transition band ends."""
    past = np.nonzero((freqs > after) & (db(gain) <= level_db))[0]
    return float(freqs[past[0]]) if len(past) else float(freqs[-1])


def spectrogram(y, rate, nperseg, columns=600):
    """(times, frequencies, levels in dB re full scale) of Kaiser-windowed (beta 20, side lobes
    near -190 dB) frames of `nperseg` samples, about `columns` of them."""
    w = np.kaiser(nperseg, 20.0)
    hop = max((len(y) - nperseg) // columns, 1)
    starts = np.arange(0, len(y) - nperseg + 1, hop)
    frames = np.stack([y[s : s + nperseg] for s in starts]) * w
    levels = db(np.abs(np.fft.rfft(frames, axis=1)) * 2 / np.sum(w))
    return (starts + nperseg / 2) / rate, np.arange(nperseg // 2 + 1) * rate / nperseg, levels.T


def delay_seconds(h, zero, rate_in, rate_out):
    """Where the interleaved response peaks, after the input impulse."""
    L, _ = ratio(rate_in, rate_out)
    return (int(np.argmax(np.abs(h))) - zero) / (L * rate_in)


def band_limited_noise(rate, seconds, top_hz, seed=2, level_db=-6.0):
    """White noise with nothing above `top_hz` (cut in the FFT), peak scaled to `level_db`."""
    rng = np.random.default_rng(seed)
    n = int(seconds * rate)
    spectrum = np.fft.rfft(rng.standard_normal(n))
    spectrum[np.arange(len(spectrum)) * rate / n > top_hz] = 0
    x = np.fft.irfft(spectrum, n)
    return x * amplitude(level_db) / np.max(np.abs(x))


def round_trip_snr(x, z, rate, skip_seconds=0.25):
    """SNR (dB) of `z`, the signal `x` after A -> B -> A, over the steady part, once z is moved
    back by the delay (found to a fraction of a sample) that lines it up best with x."""
    n = min(len(x), len(z))
    x, z = x[:n], z[:n]
    X, Z = np.fft.rfft(x), np.fft.rfft(z)
    w = 2 * np.pi * np.arange(len(X)) / n
    corr = np.fft.irfft(np.conj(X) * Z, n)
    lag = int(np.argmax(corr))
    lag = lag - n if lag > n // 2 else lag

    def shifted(d):
        return np.fft.irfft(Z * np.exp(1j * w * d), n)

    def error(d):
        e = steady(shifted(d) - x, rate, skip_seconds + abs(d) / rate)
        return float(np.sum(e * e))

    lo, hi = lag - 1.0, lag + 1.0  # golden-section search for the best fractional delay
    g = (np.sqrt(5) - 1) / 2
    for _ in range(60):
        a, b = hi - g * (hi - lo), lo + g * (hi - lo)
        if error(a) < error(b):
            hi = b
        else:
            lo = a
    d = (lo + hi) / 2
    e = steady(shifted(d) - x, rate, skip_seconds + abs(d) / rate)
    s = steady(x, rate, skip_seconds + abs(d) / rate)
    return float(db(np.sqrt(np.sum(s * s) / max(np.sum(e * e), FLOOR * FLOOR)))), d / rate
