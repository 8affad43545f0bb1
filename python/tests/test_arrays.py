"""What arrays the package takes, how it refuses what it cannot take, and how it behaves over
many calls and threads."""
import threading

import numpy as np
import pytest

import rawconv
from conftest import signal


def _views(x):
    """The same samples in other memory layouts: Fortran order, strided views, swapped bytes."""
    wide = np.zeros((len(x), 2 * x.shape[1]), x.dtype)
    wide[:, ::2] = x
    long = np.zeros((2 * len(x), x.shape[1]), x.dtype)
    long[::2] = x
    return [np.asfortranarray(x), wide[:, ::2], long[::2], x.astype(x.dtype.newbyteorder("S")), x[::-1][::-1]]


@pytest.mark.parametrize("dtype", [np.float32, np.int16, np.float64])
def test_any_memory_layout_gives_the_contiguous_samples(dtype):
    x = signal(4000, 2, dtype)
    expected = rawconv.convert(x, 44100, 48000, channels=6)
    for view in _views(x):
        np.testing.assert_array_equal(rawconv.convert(view, 44100, 48000, channels=6), expected)
        stream = rawconv.Converter(44100, 48000, channels=6, in_channels=2, dtype=dtype)
        np.testing.assert_array_equal(
            np.concatenate([stream.process(view[:1234]), stream.process(view[1234:], last=True)]), expected)
    mono = signal(4000, 1, dtype)
    np.testing.assert_array_equal(rawconv.resample(mono[::-1, 0][::-1], 44100, 48000),
                                  rawconv.resample(mono[:, 0].copy(), 44100, 48000))


def test_empty_arrays_give_empty_arrays():
    assert rawconv.resample(np.zeros(0, np.float32), 44100, 48000).shape == (0,)
    y = rawconv.resample(np.zeros((0, 2), np.int16), 44100, 48000)
    assert y.shape == (0, 2) and y.dtype == np.int16
    assert rawconv.convert(np.zeros((0, 2), np.float32), 48000, channels=6).shape == (0, 6)
    stream = rawconv.ResampleStream(44100, 48000, 2, "int16")
    assert stream.resample_chunk(np.zeros((0, 2), np.int16)).shape == (0, 2)
    assert stream.resample_chunk(np.zeros((0, 2), np.int16), last=True).shape == (0, 2)
    with pytest.raises(ValueError, match="a sample rate of 0"):  # checked with no samples too
        rawconv.resample(np.zeros(0, np.float32), 0, 48000)


X = np.zeros((100, 2), np.float32)
ERRORS = [  # the call, the exception, what its message says
    (lambda: rawconv.resample(np.zeros((4, 2, 2), np.float32), 44100, 48000), ValueError, "not 3-D"),
    (lambda: rawconv.resample(np.float32(1), 44100, 48000), ValueError, "not 0-D"),
    (lambda: rawconv.resample(X, 0, 48000), ValueError, "a sample rate of 0"),
    (lambda: rawconv.resample(X, 44100, -48000), ValueError, "whole number of Hz"),
    (lambda: rawconv.resample(X, 44100.5, 48000), ValueError, "whole number of Hz"),
    (lambda: rawconv.resample(X, float("nan"), 48000), ValueError, "whole number of Hz"),
    (lambda: rawconv.resample(X, "44100", 48000), TypeError, "number of Hz"),
    (lambda: rawconv.resample(X, 44100, 48000, quality="MQ"), ValueError, "unknown quality 'MQ'"),
    (lambda: rawconv.resample(np.zeros((10, 9), np.float32), 44100, 48000), ValueError, "1..8"),
    (lambda: rawconv.resample(np.zeros((10, 0), np.float32), 44100, 48000), ValueError, "1..8"),
    (lambda: rawconv.resample(X.astype(np.complex64), 44100, 48000), TypeError, "not complex64"),
    (lambda: rawconv.resample(X.astype(np.int8), 44100, 48000), TypeError, "not int8"),
    (lambda: rawconv.resample(X.astype(bool), 44100, 48000), TypeError, "not bool"),
    (lambda: rawconv.resample(X, 1, 4294967291), ValueError, "too large"),
    (lambda: rawconv.convert(X, 48000, mode="sideways"), ValueError, "unknown mode 'sideways'"),
    (lambda: rawconv.convert(X, 48000, mode=-1), ValueError, "unknown mode '-1'"),
    (lambda: rawconv.convert(X, 48000, channels=1, mode="headphones"), ValueError, "stereo output"),
    (lambda: rawconv.convert(X, 48000, channels=9), ValueError, "1..8"),
    (lambda: rawconv.convert(X, 48000, channels=0), ValueError, "1..8"),
    (lambda: rawconv.Converter(48000, in_channels=1 << 40), ValueError, "1..8"),
    (lambda: rawconv.convert(X, 48000, layout="7.3"), ValueError, "unknown layout '7.3'"),
    (lambda: rawconv.convert(X, 48000, layout=-3), ValueError, "mask"),
    (lambda: rawconv.convert(X, 48000, channels=3, layout="5.1"), ValueError, "one bit per channel"),
    (lambda: rawconv.convert(X, 48000, bits=12), ValueError, "8, 16, 20, 24 or 32"),
    (lambda: rawconv.convert(X, 48000, out_dtype=np.int16, bits=24), ValueError, "cannot hold 24-bit"),
    (lambda: rawconv.convert(X, 48000, out_dtype=np.float32, bits=16), ValueError, "cannot hold 16-bit"),
    (lambda: rawconv.convert(X, 48000, out_dtype="int64"), TypeError, "not int64"),
    (lambda: rawconv.convert(X, 48000, shape=3), ValueError, "0..2"),
    (lambda: rawconv.convert(X, 48000, level=-1), ValueError, "level"),
    (lambda: rawconv.ResampleStream(44100, 48000, 2, "float16"), TypeError, "not float16"),
    (lambda: rawconv.ResampleStream(44100, 48000, 2).resample_chunk(np.zeros((5, 3), np.float32)),
     ValueError, "3 channels for a conversion of 2"),
    (lambda: rawconv.ResampleStream(44100, 48000, 2).resample_chunk(np.zeros(5, np.float32)),
     ValueError, "1-D chunk for a stream of 2"),
    (lambda: rawconv.ResampleStream(44100, 48000, 2).resample_chunk(np.zeros((5, 2), np.int16)),
     TypeError, "int16 samples for a stream of float32"),
    (lambda: rawconv.Converter(44100, in_channels=2, dtype="int16").process(np.zeros((5, 2, 1), np.int16)),
     ValueError, "not 3-D"),
    (lambda: _ended().resample_chunk(np.zeros(5, np.float32)), ValueError, "the stream has ended"),
    # The extension module checks for itself what the package's calls hand it.
    (lambda: _low_level().process(np.zeros(4, np.float32), False), ValueError, "2-D"),
    (lambda: _low_level().process(np.zeros((4, 2), np.float64), False), TypeError, "float64 samples"),
    (lambda: _low_level().process(np.zeros((4, 2), ">f4"), False), TypeError, "byte order"),
    (lambda: rawconv._rawconv.Conversion(48000, 48000, 2, "int8", 2, "float32", 32, "", "", "auto", "normal",
                                         False, 0, 1), TypeError, "not int8"),
    (lambda: rawconv._rawconv.Conversion(48000, 48000, 2, "float32", 2, "float32", 32, "", "", "auto", "normal",
                                         False, 7, 1), ValueError, "shape"),
    (lambda: rawconv._rawconv.Conversion(48000, 48000, 2, "float32", 2, "int32", 16, "", "", "auto", "normal",
                                         False, 0, 1), ValueError, "not 16-bit"),
]


def _ended():
    stream = rawconv.ResampleStream(44100, 48000, 1)
    stream.resample_chunk(np.ones(5, np.float32), last=True)
    return stream


def _low_level():
    return rawconv._rawconv.Conversion(48000, 44100, 2, "float32", 2, "float32", 32, "", "", "auto", "normal",
                                       False, 0, 1)


@pytest.mark.parametrize("call, error, message", ERRORS)
def test_bad_input_raises_with_a_one_line_reason(call, error, message):
    with pytest.raises(error, match=message) as raised:
        call()
    assert "\n" not in str(raised.value)


def _resident_bytes():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * 4096


def test_memory_stays_flat_over_many_calls():
    x = signal(48000, 2, np.float32)
    for _ in range(20):  # the allocator's pools settle
        rawconv.resample(x, 48000, 44100)
        rawconv.convert(x, 48000, 16000, channels=6)
    before = _resident_bytes()
    for _ in range(300):
        rawconv.resample(x, 48000, 44100)
        rawconv.convert(x, 48000, 16000, channels=6)
        stream = rawconv.ResampleStream(48000, 44100, 2)
        stream.resample_chunk(x)
    # 300 leaked outputs would be 100 MiB; one conversion's worth of slack is allowed.
    assert _resident_bytes() - before < 8 << 20


def test_threads_convert_at_once_with_the_samples_of_one():
    x = signal(96000, 2, np.float32)
    expected = rawconv.resample(x, 44100, 48000)
    results = [None] * 4

    def work(i):
        results[i] = [rawconv.resample(x, 44100, 48000) for _ in range(3)]

    threads = [threading.Thread(target=work, args=(i,)) for i in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for runs in results:
        for y in runs:
            np.testing.assert_array_equal(y, expected)


def test_one_stream_shared_by_threads_is_kept_whole():
    # Not a way to use it, but it must not corrupt the stream: each call runs alone.
    x = signal(4096, 2, np.float32)
    stream = rawconv.ResampleStream(44100, 48000, 2)
    out = []
    lock = threading.Lock()

    def work():
        for _ in range(50):
            y = stream.resample_chunk(x)
            with lock:
                out.append(len(y))

    threads = [threading.Thread(target=work) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    fed = 200 * len(x)
    assert sum(out) + stream.delay() == -(-fed * 48000 // 44100)


def test_the_calls_describe_themselves():
    for call in (rawconv.resample, rawconv.ResampleStream, rawconv.convert, rawconv.Converter):
        assert call.__doc__ and call.__doc__.split()[0][0].isupper()
    assert set(rawconv.modes()) >= {"auto", "route", "upmix", "headphones", "speakers", "pick-fl", "pick-sr"}
    assert rawconv.layouts()["5.1"] == 0x3F
