"""Fixtures shared by the package's tests: the rawconv tool, to compare samples with."""
import os
import pathlib
import subprocess

import numpy as np
import pytest

import wavfile

ROOT = pathlib.Path(__file__).resolve().parents[2]


def _tool():
    for candidate in (os.environ.get("RAWCONV_TOOL"), ROOT / "build/native/tools/rawconv/rawconv",
                      ROOT / "dist/linux-x86_64/rawconv"):
        if candidate and os.access(candidate, os.X_OK):
            return str(candidate)
    return None


@pytest.fixture(scope="session")
def tool():
    """Converts (frames, channels) samples through the rawconv tool: tool(x, rate, args, mask=0)
    gives what it writes, as wavfile.read does. float64 goes in as float32."""
    path = _tool()
    if path is None:
        pytest.fail("the rawconv tool is needed (make build, or RAWCONV_TOOL=path)")
    counter = [0]

    def run(x, rate, args, tmp, mask=0):
        counter[0] += 1
        src, dst = tmp / ("in%d.wav" % counter[0]), tmp / ("out%d.wav" % counter[0])
        wavfile.write(src, x.astype(np.float32) if x.dtype == np.float64 else x, rate, mask)
        done = subprocess.run([path, "-q", *args, str(src), str(dst)], capture_output=True, text=True)
        assert done.returncode == 0, done.stderr
        return wavfile.read(dst)[0]

    return run


def signal(frames, channels, dtype, seed=1):
    """Noise and a tone, loud enough that integer outputs saturate now and then."""
    rng = np.random.default_rng(seed)
    t = np.arange(frames)[:, None] / 48000.0
    x = 0.6 * np.sin(2 * np.pi * 997 * t * np.arange(1, channels + 1)) + 0.45 * rng.standard_normal((frames, channels))
    x = np.clip(x, -1.2, 1.2)
    if dtype in (np.float32, np.float64):
        return x.astype(dtype)
    if dtype == np.uint8:
        return np.clip(np.round(x * 127) + 128, 0, 255).astype(np.uint8)
    full = np.iinfo(dtype).max
    return np.clip(np.round(x * full), -full - 1, full).astype(dtype)
