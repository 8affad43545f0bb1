"""Converts a folder of WAV files on the workers of a dask.distributed cluster with rawconv.

    python3 convert_folder.py IN_DIR OUT_DIR --rate 48000 [--channels 2] [--quality high]
                              [--scheduler tcp://HOST:8786] [--workers 4]

Without --scheduler it starts a LocalCluster on this machine (loopback only, --workers
processes); with one it runs on that cluster. Each file is one task: the worker that takes it
reads the file in blocks, converts them through a converter of its own and writes the result
into OUT_DIR under the same name (with "-RATE" added when OUT_DIR is IN_DIR, so that no input is
replaced). Every worker must see both folders at the same paths (a shared file system), and
needs numpy and the rawconv package; this file is sent to the workers by the client.

The files are PCM WAV of 8, 16 or 32 bits, as Python's wave module reads and writes them (files
of other kinds are reported, not converted).
"""
import argparse
import os
import pathlib
import sys
import wave

import numpy as np

import rawconv

BLOCK_FRAMES = 1 << 16
_DTYPES = {1: np.uint8, 2: np.int16, 4: np.int32}  # bytes per sample, as WAV keeps them


def convert_file(src, dst, rate, channels=None, quality="normal"):
    """Converts one file; returns (src, input frames, output frames, None), or (src, 0, 0, reason)
    for a file it cannot convert. The output appears under its name only when complete."""
    try:
        return _convert(src, dst, rate, channels, quality) + (None,)
    except (wave.Error, EOFError, ValueError, TypeError) as e:
        return str(src), 0, 0, str(e)


def _convert(src, dst, rate, channels, quality):
    part = str(dst) + ".part"
    with wave.open(str(src), "rb") as reader:
        width, count = reader.getsampwidth(), reader.getnchannels()
        if width not in _DTYPES:
            raise ValueError("%s: %d-bit samples (8, 16 or 32-bit PCM only)" % (src, 8 * width))
        dtype = _DTYPES[width]
        converter = rawconv.Converter(reader.getframerate(), rate, channels=channels, quality=quality,
                                      in_channels=count, dtype=dtype)
        frames_in = frames_out = 0
        try:
            with wave.open(part, "wb") as writer:
                writer.setnchannels(converter.channels)
                writer.setsampwidth(width)
                writer.setframerate(rate)
                while True:
                    x = np.frombuffer(reader.readframes(BLOCK_FRAMES), dtype).reshape(-1, count)
                    last = len(x) < BLOCK_FRAMES
                    y = converter.process(x, last=last)
                    writer.writeframes(y.astype(y.dtype.newbyteorder("<"), copy=False).tobytes())
                    frames_in, frames_out = frames_in + len(x), frames_out + len(y)
                    if last:
                        break
            os.replace(part, dst)
        finally:
            if os.path.exists(part):
                os.remove(part)
    return str(src), frames_in, frames_out


def convert_folder(client, in_dir, out_dir, rate, channels=None, quality="normal"):
    """Converts every *.wav of in_dir on the client's cluster; returns convert_file's answers."""
    in_dir, out_dir = pathlib.Path(in_dir).resolve(), pathlib.Path(out_dir).resolve()
    out_dir.mkdir(parents=True, exist_ok=True)
    suffix = "-%d" % rate if in_dir == out_dir else ""
    sources = sorted(p for p in in_dir.glob("*.wav") if p.is_file())
    targets = [out_dir / (p.stem + suffix + p.suffix) for p in sources]
    client.upload_file(__file__)  # the workers import convert_file from this file
    futures = client.map(convert_file, [str(p) for p in sources], [str(p) for p in targets],
                         rate=rate, channels=channels, quality=quality)
    return client.gather(futures)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("in_dir")
    parser.add_argument("out_dir")
    parser.add_argument("--rate", type=int, required=True, help="output rate in Hz")
    parser.add_argument("--channels", type=int, help="output channel count (default: the input's)")
    parser.add_argument("--quality", default="normal", help="normal or high")
    parser.add_argument("--scheduler", help="a running cluster's scheduler address (default: a local cluster)")
    parser.add_argument("--workers", type=int, default=os.cpu_count() or 1, help="local cluster processes")
    args = parser.parse_args(argv)
    answers = []

    from dask.distributed import Client, LocalCluster
    if args.scheduler:
        client, cluster = Client(args.scheduler), None
    else:
        cluster = LocalCluster(n_workers=args.workers, threads_per_worker=1, host="127.0.0.1",
                               dashboard_address=None)
        client = Client(cluster)
    try:
        answers = convert_folder(client, args.in_dir, args.out_dir, args.rate, args.channels, args.quality)
        for src, frames_in, frames_out, error in answers:
            print("%s: %s" % (src, error or "%d frames in, %d out" % (frames_in, frames_out)))
    finally:
        client.close()
        if cluster is not None:
            cluster.close()
    return 1 if any(error for _, _, _, error in answers) else 0


if __name__ == "__main__":
    sys.exit(main())
