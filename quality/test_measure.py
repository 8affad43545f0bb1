"""The measurements on signals whose answers are known (python3 -m pytest quality)."""
import numpy as np
import pytest

import measure as m


def brick_wall(cutoff_hz):
    """The ideal resampler of a periodic signal: its spectrum cut at `cutoff_hz` and read at the
    new rate (exact when the signal holds whole periods)."""

    def resample(x, rate_in, rate_out):
        X = np.fft.rfft(x)
        n_out = len(x) * rate_out // rate_in
        Y = np.zeros(n_out // 2 + 1, dtype=complex)
        keep = min(len(X), len(Y))
        Y[:keep] = X[:keep]
        Y[np.arange(len(Y)) * rate_in / len(x) >= cutoff_hz] = 0
        return np.fft.irfft(Y, n_out) * (n_out / len(x))

    return resample


@pytest.mark.parametrize("rate_in,rate_out", [(44100, 48000), (48000, 44100), (96000, 44100)])
def test_brick_wall_has_no_ripple_and_its_edge_where_it_is_cut(rate_in, rate_out):
    cutoff = 20000.0
    period = m.noise_period(rate_in, rate_out, periods_per_ratio=21)
    x = m.multisine(period, 5)
    freqs, gain = m.response_from_noise(x, brick_wall(cutoff)(x, rate_in, rate_out), rate_in, rate_out, period)
    figures = m.passband_figures(freqs, gain, rate_in, rate_out)
    spacing = 2 * rate_in / period  # between measured frequencies
    assert figures["ripple"] == pytest.approx(0, abs=1e-9)
    assert figures["edge"] == pytest.approx(cutoff, abs=spacing)
    assert figures["minus3"] == pytest.approx(cutoff, abs=spacing)
    assert np.max(np.abs(m.db(gain[freqs < cutoff - spacing]))) < 1e-9


def test_an_alias_lands_on_a_bin_left_empty():
    # Down-sampling with a resampler that lets everything through (no filter at all): the input's
    # bins above the new Nyquist alias, yet every excited bin below it still reads 0 dB.
    rate_in, rate_out = 48000, 44100
    period = m.noise_period(rate_in, rate_out, periods_per_ratio=21)
    x = m.multisine(period, 5)
    freqs, gain = m.response_from_noise(x, brick_wall(rate_in)(x, rate_in, rate_out), rate_in, rate_out, period)
    assert np.max(np.abs(m.db(gain))) < 1e-9


@pytest.mark.parametrize("freq,level", [(1000.0, -1.0), (997.3, -20.0), (20950.0, -120.0)])
def test_a_pure_tone_reads_its_level(freq, level):
    rate = 48000
    y = m.tone(freq, rate, 1.0, level)
    assert m.tone_level(y, rate, freq) == pytest.approx(level, abs=0.01)


def test_the_strongest_other_component_is_found_beside_a_loud_tone():
    rate = 48000
    y = m.tone(1000, rate, 1.0, -1.0) + m.tone(23123.4, rate, 1.0, -137.0)
    freq, level = m.strongest_other(y, rate, exclude=1000)
    assert freq == pytest.approx(23123.4, abs=2)
    assert level == pytest.approx(-137.0, abs=0.05)


def test_thd_n_of_a_tone_with_known_noise():
    rate = 48000
    rng = np.random.default_rng(3)
    clean = m.tone(1000, rate, 1.0, -1.0)
    noise = rng.standard_normal(len(clean)) * m.amplitude(-1.0) / np.sqrt(2) * m.amplitude(-100.0)
    assert m.thd_n(clean, rate, 1000) < -250
    assert m.thd_n(clean + noise, rate, 1000) == pytest.approx(-100.0, abs=0.2)


@pytest.mark.parametrize("rate_in,rate_out,delay", [(44100, 48000, 0), (48000, 44100, 3 * 147 + 17)])
def test_impulses_interleave_into_the_whole_filter(rate_in, rate_out, delay):
    # A polyphase resampler over a known prototype (Kaiser-windowed sinc at L * rate_in, sum L),
    # `delay` prototype samples late: the interleaved response is that prototype, exactly.
    L, M = m.ratio(rate_in, rate_out)
    half = 16 * max(L, M)
    j = np.arange(-half, half + 1)
    prototype = np.sinc(j * min(1, L / M) / L) * np.kaiser(len(j), 10.0)
    prototype *= L / np.sum(prototype)
    spacing = m.impulse_spacing(rate_in, rate_out, least=128)
    x, positions = m.impulse_train(rate_in, rate_out, spacing)
    y = np.zeros(len(x) * L // M + 1)
    for p in positions:
        n = np.arange(len(y))
        at = n * M - p * L - delay + half
        inside = (at >= 0) & (at < len(prototype))
        y[n[inside]] += prototype[at[inside]]
    h, zero = m.interleave(y, rate_in, rate_out, positions, spacing)
    start = zero + delay - half
    assert start >= 0 and start + len(prototype) <= len(h)
    np.testing.assert_array_equal(h[start : start + len(prototype)], prototype)
    assert m.delay_seconds(h, zero, rate_in, rate_out) == pytest.approx(delay / (L * rate_in))
    freqs, gain = m.response_from_impulses(h, rate_in, rate_out)
    assert gain[0] == pytest.approx(1.0, abs=1e-12)


def test_round_trip_snr_finds_a_fractional_delay_and_the_noise():
    rate = 44100
    x = m.band_limited_noise(rate, 2.0, 18000)
    X = np.fft.rfft(x)
    w = 2 * np.pi * np.arange(len(X)) / len(x)
    late = np.fft.irfft(X * np.exp(-1j * w * 2.3), len(x))  # 2.3 samples late
    rng = np.random.default_rng(4)
    noise = rng.standard_normal(len(x)) * np.sqrt(np.mean(x * x)) * m.amplitude(-90.0)
    snr, delay = m.round_trip_snr(x, late + noise, rate)
    assert snr == pytest.approx(90.0, abs=0.3)
    assert delay * rate == pytest.approx(2.3, abs=1e-3)
