"""The package's samples against the rawconv tool's files, and streams against one call."""
import numpy as np
import pytest

import rawconv
from conftest import signal

RESAMPLE_CASES = [  # dtype, channels, in_rate, out_rate, quality, the tool's sample option
    (np.float32, 2, 44100, 48000, "normal", ["-f"]),
    (np.float32, 1, 48000, 16000, "high", ["-f"]),
    (np.float64, 2, 44100, 48000, "HQ", ["-f"]),
    (np.int16, 2, 48000, 44100, "VHQ", []),
    (np.int16, 1, 8000, 44100, "normal", []),
    (np.int32, 1, 22050, 44100, "normal", []),
    (np.uint8, 2, 11025, 8000, "normal", []),
    (np.float32, 8, 96000, 44100, "normal", ["-f"]),
    (np.float32, 1, 44100, 44101, "normal", ["-f"]),  # a pair whose filter has 44,101 phases
]


@pytest.mark.parametrize("dtype, channels, in_rate, out_rate, quality, sample_args", RESAMPLE_CASES)
def test_resample_equals_the_tool(tool, tmp_path, dtype, channels, in_rate, out_rate, quality, sample_args):
    x = signal(3001, channels, dtype)
    quality_args = ["--quality", "1"] if quality in ("high", "VHQ") else []
    expected = tool(x, in_rate, ["-r", str(out_rate), *sample_args, *quality_args], tmp_path)
    y = rawconv.resample(x[:, 0] if channels == 1 else x, in_rate, out_rate, quality=quality)
    assert y.dtype == dtype and y.ndim == (1 if channels == 1 else 2)
    assert len(y) == -(-len(x) * out_rate // in_rate)
    np.testing.assert_array_equal(y.reshape(len(y), -1), expected.astype(dtype))


CONVERT_CASES = [  # input (channels, dtype, mask), convert's keywords, the tool's options
    ((2, np.int16, 0), dict(channels=6), ["-c", "6"]),
    ((2, np.float32, 0), dict(layout="5.1"), ["-f", "-c", "6", "-m", "5.1"]),
    ((6, np.float32, 0), dict(channels=2, out_rate=44100), ["-f", "-c", "2", "-r", "44100"]),
    ((6, np.int16, 0), dict(channels=2, mode="headphones"), ["-c", "2", "--mode", "headphones"]),
    ((6, np.float32, 0), dict(channels=2, mode=11), ["-f", "-c", "2", "--mode", "11"]),
    ((6, np.float32, 0x3F), dict(channels=1, mode="pick-fc"), ["-f", "-c", "1", "--mode", "pick-fc"]),
    ((6, np.float32, 0x3F), dict(channels=1, mode="pick-lfe", in_layout="5.1"), ["-f", "-c", "1", "--mode", "pick-lfe"]),
    ((4, np.int32, 0x33), dict(in_layout="quad", layout=0x3F, mode="route"),
     ["-c", "6", "-m", "0x3F", "--mode", "route"]),
    ((2, np.float32, 0), dict(channels=6, mode="upmix-centre", level=3), ["-f", "-c", "6", "--mode", "3", "--level", "3"]),
    ((2, np.float32, 0), dict(bits=24), ["-b", "24"]),
    ((2, np.float32, 0), dict(bits=20, out_rate=32000), ["-b", "20", "-r", "32000"]),
    ((2, np.float32, 0), dict(out_dtype=np.int16, shape=2), ["-b", "16", "--shape", "2"]),
    ((1, np.int16, 0), dict(out_dtype=np.uint8, shape=1), ["-b", "8", "--shape", "1"]),
    ((2, np.int16, 0), dict(out_dtype="float32", out_rate=48000), ["-f", "-r", "48000"]),
    ((2, np.float64, 0), dict(channels=1, out_rate=22050, quality="high"), ["-f", "-c", "1", "-r", "22050", "--quality", "1"]),
]


@pytest.mark.parametrize("source, keywords, args", CONVERT_CASES)
def test_convert_equals_the_tool(tool, tmp_path, source, keywords, args):
    channels, dtype, mask = source
    x = signal(2500, channels, dtype)
    expected = tool(x, 44100, args, tmp_path, mask=mask)
    y = rawconv.convert(x, 44100, **keywords)
    want = np.dtype(keywords.get("out_dtype", np.int32 if "bits" in keywords else dtype))
    assert y.dtype == want
    np.testing.assert_array_equal(y.reshape(len(y), -1), expected.astype(want))


STREAMS = [  # how the stream is opened, and the one call it must equal
    (lambda: rawconv.ResampleStream(44100, 48000, 2, "int16"),
     lambda x: rawconv.resample(x, 44100, 48000), np.int16, 2),
    (lambda: rawconv.ResampleStream(8000, 96000, 1, dtype=np.float32, quality="high"),
     lambda x: rawconv.resample(x, 8000, 96000, "high"), np.float32, 1),
    (lambda: rawconv.Converter(48000, 44100, channels=2, in_channels=6, dtype="float32"),
     lambda x: rawconv.convert(x, 48000, 44100, channels=2), np.float32, 6),
    (lambda: rawconv.Converter(48000, channels=6, in_channels=2, dtype="int16", bits=24),
     lambda x: rawconv.convert(x, 48000, channels=6, bits=24), np.int16, 2),
]


def _feed(stream, x, cuts):
    step = getattr(stream, "resample_chunk", None) or stream.process
    bounds = [0, *cuts, len(x)]
    return np.concatenate([step(x[a:b], last=i == len(bounds) - 2)
                           for i, (a, b) in enumerate(zip(bounds, bounds[1:]))])


@pytest.mark.parametrize("open_stream, one_call, dtype, channels", STREAMS)
def test_chunks_of_any_size_equal_one_call(open_stream, one_call, dtype, channels):
    x = signal(20000, channels, dtype)
    if channels == 1:
        x = x[:, 0]
    expected = one_call(x)
    stream = open_stream()
    for cuts in ([], [0, 1, 2, 3, 1000, 1000, 7777], list(range(0, 20000, 4093))):
        y = _feed(stream, x, cuts)
        np.testing.assert_array_equal(y, expected)
        stream.clear() if hasattr(stream, "clear") else stream.reset()
    # After a reset the stream is a new one, also halfway through.
    step = getattr(stream, "resample_chunk", None) or stream.process
    step(x[:5000])
    stream.clear() if hasattr(stream, "clear") else stream.reset()
    np.testing.assert_array_equal(step(x, last=True), expected)


def test_delay_is_what_the_input_calls_for_less_what_came_out():
    stream = rawconv.ResampleStream(44100, 48000, 1)
    assert stream.delay() == 0
    x = signal(9000, 1, np.float32)[:, 0]
    fed = delivered = 0
    for n in (1, 100, 4000, 4899):
        delivered += len(stream.resample_chunk(x[fed:fed + n]))
        fed += n
        assert stream.delay() == -(-fed * 48000 // 44100) - delivered
    assert stream.delay() > 0  # the filter's reach past the newest frame
    stream.resample_chunk(x[:0], last=True)
    assert stream.delay() == 0


def test_the_first_dithered_conversion_of_a_process_equals_the_tool(tool, tmp_path):
    # Dither draws from one sequence per process, as the tool's does: a new interpreter's first
    # dithered conversion repeats the tool's samples.
    import subprocess
    import sys
    x = signal(3000, 2, np.float32)
    np.save(tmp_path / "x.npy", x)
    code = ("import sys, numpy as np, rawconv\n"
            "x = np.load(sys.argv[1])\n"
            "np.save(sys.argv[2], rawconv.convert(x, 44100, 48000, dither=True, shape=1, bits=16))\n")
    subprocess.run([sys.executable, "-c", code, str(tmp_path / "x.npy"), str(tmp_path / "y.npy")], check=True)
    expected = tool(x, 44100, ["-r", "48000", "-b", "16", "--dither", "--shape", "1"], tmp_path)
    np.testing.assert_array_equal(np.load(tmp_path / "y.npy"), expected)
    undithered = rawconv.convert(x, 44100, 48000, shape=1, bits=16)
    assert not np.array_equal(undithered, expected)
