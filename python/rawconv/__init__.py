"""rawconv: exact sample-rate, sample-width and channel-layout conversion of numpy arrays.

Arrays are 1-D (mono) or 2-D ``(frames, channels)``, of float32, float64, int16, int32 (32-bit
PCM) or uint8 (8-bit PCM, unsigned with 128 as zero, as WAV keeps it). The results equal, sample
for sample, what the ``rawconv`` command writes for a WAV file holding the same samples: the end
of input flushed, as many frames as the input calls for (``ceil(frames * out_rate / in_rate)``),
and no leading delay. float64 is converted as float32 (the engine's working samples) and returned
as float64.

``resample`` and ``ResampleStream`` take the names, parameters and meanings of python-soxr's calls;
``convert`` and ``Converter`` reach the rest of the engine. Every call releases the interpreter
lock while it converts: use one stream or converter object per thread. Bad input raises
``ValueError`` or ``TypeError`` with a one-line reason.

Qualities: "normal" (the short filter; python-soxr's "HQ" is accepted for it) and "high" (the long
filter; "VHQ"). python-soxr's "QQ", "LQ" and "MQ" have no counterpart and are refused.
"""
from __future__ import annotations

import importlib.metadata
import math
import numbers
from typing import Optional, Union

import numpy as np

from rawconv import _rawconv

__all__ = ["resample", "ResampleStream", "convert", "Converter", "modes", "layouts"]
try:
    __version__ = importlib.metadata.version("rawconv")
except importlib.metadata.PackageNotFoundError:  # imported from the source tree
    __version__ = "unknown"

Layout = Union[str, int, None]
Mode = Union[str, int]

_MAX_COUNT = 1 << 62  # channel counts beyond 8 go to the engine, which says why they are refused
_DTYPES = ("float32", "float64", "int16", "int32", "uint8")
# python-soxr's quality names (any case, with or without its "soxr_" prefix) where ours mean the same.
_QUALITY_ALIASES = {"hq": "normal", "soxr_hq": "normal", "vhq": "high", "soxr_vhq": "high"}
# The output dtype that each width is delivered in when only `bits` is given.
_BITS_DTYPE = {8: "uint8", 16: "int16", 20: "int32", 24: "int32", 32: "int32"}
_DTYPE_BITS = {"uint8": (8,), "int16": (16,), "int32": (32, 24, 20), "float32": (32,), "float64": (32,)}


def modes() -> dict:
    """The mixing modes by name (as ``rawconv --mode`` takes them): ``{name: (number, description)}``."""
    return {name: (number, what) for name, number, what in _rawconv.modes()}


def layouts() -> dict:
    """The speaker layouts the engine knows: ``{name: mask}``, e.g. ``{"5.1": 0x3F, ...}``."""
    return {name: mask for mask, name in _rawconv.layouts()}


def _dtype_name(dtype, what: str) -> str:
    try:
        dt = np.dtype(dtype)
    except TypeError as e:
        raise TypeError("%s: not a numpy dtype: %r" % (what, dtype)) from e
    if dt.name not in _DTYPES:
        raise TypeError("%s: rawconv takes float32, float64, int16, int32 or uint8 samples, not %s"
                        % (what, dt.name))
    return dt.name


def _rate(value, what: str) -> int:
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise TypeError("%s must be a number of Hz, not %r" % (what, value))
    if not math.isfinite(value) or value < 0 or value != int(value) or value > 0xFFFFFFFF:
        raise ValueError("%s must be a whole number of Hz above 0, not %r" % (what, value))
    return int(value)  # 0 goes to the engine, which says why it is refused


def _count(value, what: str, low: int, high: int) -> int:
    if isinstance(value, bool) or not isinstance(value, numbers.Integral):
        raise TypeError("%s must be an integer, not %r" % (what, value))
    if not low <= value <= high:
        raise ValueError("%s must lie in %d..%d, not %d" % (what, low, high, value))
    return int(value)


def _quality(quality) -> str:
    if isinstance(quality, numbers.Integral) and not isinstance(quality, bool):
        return str(int(quality))
    if not isinstance(quality, str):
        raise TypeError("quality must be 'normal' or 'high', not %r" % (quality,))
    name = quality.lower()
    return _QUALITY_ALIASES.get(name, name if name in ("normal", "high") else quality)


def _layout(layout: Layout, what: str) -> str:
    if layout is None:
        return ""
    if isinstance(layout, numbers.Integral) and not isinstance(layout, bool):
        if not 0 < layout <= 0xFFFFFFFF:
            raise ValueError("%s mask must lie in 0x1..0xFFFFFFFF, not %r" % (what, layout))
        return "0x%X" % layout
    if not isinstance(layout, str) or not layout:
        raise TypeError("%s must be a layout name such as '5.1' or a speaker mask, not %r" % (what, layout))
    return layout


def _mode(mode: Mode) -> str:
    if isinstance(mode, numbers.Integral) and not isinstance(mode, bool):
        return str(int(mode))
    if not isinstance(mode, str):
        raise TypeError("mode must be a name such as 'upmix' or a number, not %r" % (mode,))
    return mode


def _output(dtype: str, out_dtype, bits) -> tuple:
    """The output's dtype and sample width from out_dtype and bits (each may be None)."""
    if bits is not None:
        bits = _count(bits, "bits", 0, 64)
        if bits not in _BITS_DTYPE:
            raise ValueError("bits must be 8, 16, 20, 24 or 32, not %d" % bits)
    if out_dtype is None:
        return (_BITS_DTYPE[bits], bits) if bits is not None else (dtype, _DTYPE_BITS[dtype][0])
    out = _dtype_name(out_dtype, "out_dtype")
    if bits is None:
        return out, _DTYPE_BITS[out][0]
    if out.startswith("float") or bits not in _DTYPE_BITS[out]:
        raise ValueError("%s output cannot hold %d-bit samples" % (out, bits))
    return out, bits


def _frames(x) -> tuple:
    """x as a C-contiguous (frames, channels) array in native byte order, and whether it was 1-D."""
    x = np.asarray(x)
    if x.ndim not in (1, 2):
        raise ValueError("x must be 1-D (frames) or 2-D (frames, channels), not %d-D" % x.ndim)
    name = _dtype_name(x.dtype, "x")
    x = np.require(x, dtype=np.dtype(name), requirements=["C", "A"])
    return (x.reshape(-1, 1), True) if x.ndim == 1 else (x, False)


def _open(in_rate, out_rate, in_channels: int, dtype: str, channels, layout: Layout, in_layout: Layout,
          mode: Mode, quality, dither: bool, shape, level, out_dtype, bits) -> _rawconv.Conversion:
    in_rate = _rate(in_rate, "in_rate")
    out_rate = in_rate if out_rate is None else _rate(out_rate, "out_rate")
    out_channels = -1 if channels is None else _count(channels, "channels", 0, _MAX_COUNT)
    out_dtype, width = _output(dtype, out_dtype, bits)
    shape = 0 if shape is None else _count(shape, "shape", 0, 2)
    level = _count(level, "level", 0, 0xFFFFFFFF)
    return _rawconv.Conversion(in_rate, out_rate, in_channels, dtype, out_channels, out_dtype, width,
                               _layout(in_layout, "in_layout"), _layout(layout, "layout"), _mode(mode),
                               _quality(quality), bool(dither), shape, level)


def _shaped(y: np.ndarray, mono: bool) -> np.ndarray:
    return y.reshape(-1) if mono and y.shape[1] == 1 else y


def resample(x, in_rate: float, out_rate: float, quality: Union[str, int] = "normal") -> np.ndarray:
    """Resamples ``x`` from ``in_rate`` to ``out_rate`` (whole numbers of Hz).

    ``x``: a 1-D (mono) or 2-D ``(frames, channels)`` numpy array of float32, float64, int16,
    int32 or uint8, any memory order; up to 8 channels. Returns an array of the same shape kind
    and dtype with ``ceil(frames * out_rate / in_rate)`` frames: the end of input flushed, no
    leading delay; integer samples are rounded (not dithered) and saturate at full scale.
    ``quality``: "normal" (or python-soxr's "HQ") or "high" (or "VHQ").
    The result equals what ``rawconv -r OUT_RATE`` writes for a WAV file holding ``x`` (float32:
    with ``-f``).
    """
    x, mono = _frames(x)
    conversion = _open(in_rate, out_rate, x.shape[1], x.dtype.name, None, None, None, "auto", quality,
                       False, None, 1, None, None)
    return _shaped(conversion.process(x, True), mono)


class ResampleStream:
    """Resamples a stream in chunks: chunks of any sizes, the final one with ``last=True``, give
    exactly the samples of one ``resample`` call over the whole stream.

    ``num_channels``: 1 to 8; ``dtype``: the chunks' dtype (float32, float64, int16, int32 or
    uint8); ``quality`` as for ``resample``.
    """

    def __init__(self, in_rate: float, out_rate: float, num_channels: int, dtype="float32",
                 quality: Union[str, int] = "normal"):
        channels = _count(num_channels, "num_channels", 0, _MAX_COUNT)
        self._dtype = _dtype_name(dtype, "dtype")
        self._conversion = _open(in_rate, out_rate, channels, self._dtype, None, None, None, "auto",
                                 quality, False, None, 1, None, None)

    def resample_chunk(self, x, last: bool = False) -> np.ndarray:
        """Resamples the next chunk (1-D for one channel, or ``(frames, num_channels)``) and
        returns the output it completes; ``last=True`` flushes the end of the stream, after which
        only ``clear()`` lets another chunk in."""
        return _chunk(self._conversion, x, self._dtype, last)

    def delay(self) -> int:
        """Output frames that the input so far calls for and that are still held back."""
        return self._conversion.pending()

    def clear(self) -> None:
        """Forgets the stream so far; the next chunk starts a new one."""
        self._conversion.reset()


def _chunk(conversion: _rawconv.Conversion, x, dtype: str, last: bool) -> np.ndarray:
    x = np.asarray(x)
    if x.dtype.name != dtype:
        raise TypeError("a chunk of %s samples for a stream of %s ones" % (x.dtype.name, dtype))
    x, mono = _frames(x)
    if mono and conversion.in_channels != 1:
        raise ValueError("a 1-D chunk for a stream of %d channels" % conversion.in_channels)
    return _shaped(conversion.process(x, bool(last)), mono)


def convert(x, in_rate: float, out_rate: Optional[float] = None, channels: Optional[int] = None,
            layout: Layout = None, mode: Mode = "auto", quality: Union[str, int] = "normal",
            dither: bool = False, shape: Optional[int] = None, level: int = 1, *,
            in_layout: Layout = None, out_dtype=None, bits: Optional[int] = None) -> np.ndarray:
    """Converts ``x`` (as for ``resample``) to another rate, channel count, layout and sample type.

    ``out_rate``: Hz (default: ``in_rate``). ``channels``: 1 to 8 (default: the layout's count, else
    the input's). ``layout``: the output's speaker layout by name ("5.1", "stereo") or mask (0x3F);
    default: the input's where the count stays, else the standard layout of the new count.
    ``in_layout``: the input's (default: the standard layout of its count: mono, stereo, 3.0, 4.0,
    5.0, 5.1, 7.0, 7.1). ``mode``: the mix, by the
    names or numbers of ``rawconv --mode`` (``rawconv.modes()``). ``quality`` as for ``resample``.
    ``dither`` (triangular, ±1 output step, as ``rawconv --dither``), ``shape`` (None, 1 or 2:
    noise shaping): for 8, 16 and 20-bit output. ``level``:
    the level preset (1: unit gain). ``out_dtype``: the output's dtype (default: the input's);
    ``bits``: its sample width, 20 or 24 in int32 (values at that width), else implied.
    Returns 1-D when ``x`` is 1-D and the output is mono, else ``(frames, channels)``.
    The result equals what ``rawconv`` writes with the same options; dither draws from one
    sequence per process, so only the first dithered conversion of a process repeats rawconv's.
    """
    x, mono = _frames(x)
    conversion = _open(in_rate, out_rate, x.shape[1], x.dtype.name, channels, layout, in_layout, mode,
                       quality, dither, shape, level, out_dtype, bits)
    return _shaped(conversion.process(x, True), mono)


class Converter:
    """A stream through ``convert``'s conversion, in chunks of any sizes: ``process`` each chunk,
    the final one with ``last=True``; together they give exactly the samples of one ``convert``.

    ``in_channels`` and ``dtype`` describe the chunks; the other parameters are ``convert``'s.
    """

    def __init__(self, in_rate: float, out_rate: Optional[float] = None, channels: Optional[int] = None,
                 layout: Layout = None, mode: Mode = "auto", quality: Union[str, int] = "normal",
                 dither: bool = False, shape: Optional[int] = None, level: int = 1, *,
                 in_channels: int = 1, dtype="float32", in_layout: Layout = None, out_dtype=None,
                 bits: Optional[int] = None):
        self._dtype = _dtype_name(dtype, "dtype")
        count = _count(in_channels, "in_channels", 0, _MAX_COUNT)
        self._conversion = _open(in_rate, out_rate, count, self._dtype, channels, layout, in_layout, mode,
                                 quality, dither, shape, level, out_dtype, bits)

    @property
    def channels(self) -> int:
        """The output's channel count."""
        return self._conversion.out_channels

    @property
    def out_dtype(self) -> np.dtype:
        """The output's dtype."""
        return np.dtype(self._conversion.out_dtype)

    def process(self, x, last: bool = False) -> np.ndarray:
        """Converts the next chunk (1-D for one channel, or ``(frames, in_channels)``) and returns
        the output it completes; ``last=True`` flushes the end of the stream, after which only
        ``reset()`` lets another chunk in."""
        return _chunk(self._conversion, x, self._dtype, last)

    def delay(self) -> int:
        """Output frames that the input so far calls for and that are still held back."""
        return self._conversion.pending()

    def reset(self) -> None:
        """Forgets the stream so far; the next chunk starts a new one."""
        self._conversion.reset()
