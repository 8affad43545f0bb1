"""bench_python.py ENGINE_JOB: rawconv.resample on 10 s of stereo float at 44.1 -> 48 and
48 -> 16 kHz beside the same job in C++ (ENGINE_JOB: the front ends' aligned conversion, what the
binding adds nothing to) and beside libsoxr at HQ, the setting the resampler benchmarks hold
equal to ours, called through ctypes as python-soxr calls it (soxr_oneshot, float32 interleaved,
one thread); and four threads resampling at once beside one. Each figure is the best of five
runs, the candidates in turn. Prints "summary|" rows for docs/benchmarks.md."""
import ctypes
import os
import subprocess
import sys
import tempfile
import threading
import time

import numpy as np

import rawconv

RUNS = 5


class _IoSpec(ctypes.Structure):
    _fields_ = [("itype", ctypes.c_int), ("otype", ctypes.c_int), ("scale", ctypes.c_double),
                ("e", ctypes.c_void_p), ("flags", ctypes.c_ulong)]


class _QualitySpec(ctypes.Structure):
    _fields_ = [("precision", ctypes.c_double), ("phase_response", ctypes.c_double),
                ("passband_end", ctypes.c_double), ("stopband_begin", ctypes.c_double),
                ("e", ctypes.c_void_p), ("flags", ctypes.c_ulong)]


class _RuntimeSpec(ctypes.Structure):
    _fields_ = [("log2_min_dft_size", ctypes.c_uint), ("log2_large_dft_size", ctypes.c_uint),
                ("coef_size_kbytes", ctypes.c_uint), ("num_threads", ctypes.c_uint),
                ("e", ctypes.c_void_p), ("flags", ctypes.c_ulong)]


_soxr = ctypes.CDLL("libsoxr.so.0")
_soxr.soxr_io_spec.restype = _IoSpec
_soxr.soxr_io_spec.argtypes = [ctypes.c_int, ctypes.c_int]
_soxr.soxr_quality_spec.restype = _QualitySpec
_soxr.soxr_quality_spec.argtypes = [ctypes.c_ulong, ctypes.c_ulong]
_soxr.soxr_runtime_spec.restype = _RuntimeSpec
_soxr.soxr_runtime_spec.argtypes = [ctypes.c_uint]
_soxr.soxr_oneshot.restype = ctypes.c_char_p
_soxr.soxr_oneshot.argtypes = [ctypes.c_double, ctypes.c_double, ctypes.c_uint, ctypes.c_void_p, ctypes.c_size_t,
                               ctypes.POINTER(ctypes.c_size_t), ctypes.c_void_p, ctypes.c_size_t,
                               ctypes.POINTER(ctypes.c_size_t), ctypes.POINTER(_IoSpec),
                               ctypes.POINTER(_QualitySpec), ctypes.POINTER(_RuntimeSpec)]
SOXR_FLOAT32_I, SOXR_HQ = 0, 4


def soxr_resample(x, in_rate, out_rate):
    """libsoxr HQ over the whole array, as python-soxr's resample calls it."""
    io, q, rt = _soxr.soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I), _soxr.soxr_quality_spec(SOXR_HQ, 0), \
        _soxr.soxr_runtime_spec(1)
    olen = int(len(x) * out_rate / in_rate + 1)
    y = np.empty((olen, x.shape[1]), np.float32)
    idone, odone = ctypes.c_size_t(), ctypes.c_size_t()
    error = _soxr.soxr_oneshot(in_rate, out_rate, x.shape[1], x.ctypes.data, len(x), ctypes.byref(idone),
                               y.ctypes.data, olen, ctypes.byref(odone), ctypes.byref(io), ctypes.byref(q),
                               ctypes.byref(rt))
    if error:
        raise RuntimeError(error.decode())
    return y[:odone.value]


def wall(job):
    start = time.perf_counter()
    job()
    return time.perf_counter() - start


def stereo(rate, seconds=10):
    rng = np.random.default_rng(7)
    t = np.arange(rate * seconds)[:, None] / rate
    return (0.5 * np.sin(2 * np.pi * 1000 * t * [1, 1.5]) + 0.2 * rng.standard_normal((rate * seconds, 2))).astype(np.float32)


def engine_seconds(engine_job, x, in_rate, out_rate):
    with tempfile.NamedTemporaryFile(suffix=".f32") as f:
        x.tofile(f.name)
        done = subprocess.run([engine_job, f.name, str(x.shape[1]), str(in_rate), str(out_rate), str(RUNS)],
                              check=True, capture_output=True, text=True)
    return float(done.stdout)


def row(job, ours, peer, ratio):
    print("summary| %s | %s | %s | %.2f× |" % (job, ours, peer, ratio))


def main(engine_job):
    for in_rate, out_rate, name in ((44100, 48000, "44.1 → 48 kHz"), (48000, 16000, "48 → 16 kHz")):
        x = stereo(in_rate)
        frames = len(x)
        ours = soxr = float("inf")
        for _ in range(RUNS):
            ours = min(ours, wall(lambda: rawconv.resample(x, in_rate, out_rate)))
            soxr = min(soxr, wall(lambda: soxr_resample(x, in_rate, out_rate)))
        engine = min(engine_seconds(engine_job, x, in_rate, out_rate) for _ in range(2))
        job = "Python rawconv.resample, 10 s stereo float, %s" % name
        speed = "%.1f M input frames/s" % (frames / ours / 1e6)
        print("%-48s rawconv.resample %.4f s   engine in C++ %.4f s   soxr HQ (ctypes) %.4f s" % (name, ours, engine, soxr))
        row(job, speed, "engine in C++ %.1f M" % (frames / engine / 1e6), engine / ours)
        row(job, speed, "soxr HQ through ctypes %.1f M" % (frames / soxr / 1e6), soxr / ours)

    # Four threads at once, each its own array and call, beside one call alone.
    x = stereo(44100)
    arrays = [x.copy() for _ in range(4)]
    one = four = float("inf")

    def at_once():
        threads = [threading.Thread(target=rawconv.resample, args=(a, 44100, 48000)) for a in arrays]
        for t in threads:
            t.start()
        for t in threads:
            t.join()

    for _ in range(RUNS):
        one = min(one, wall(lambda: rawconv.resample(x, 44100, 48000)))
        four = min(four, wall(at_once))
    print("4 threads: one call %.4f s, four at once %.4f s (%d processors)" % (one, four, os.cpu_count()))
    row("Python, 4 threads each resampling 10 s stereo float, 44.1 → 48 kHz", "%.1f M input frames/s" % (4 * len(x) / four / 1e6),
        "one thread %.1f M" % (len(x) / one / 1e6), 4 * one / four)


if __name__ == "__main__":
    main(sys.argv[1])
