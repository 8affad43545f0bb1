"""The resamplers under comparison, each as resample(x, rate_in, rate_out) -> y on mono floats:
rawconv through its command-line tool on float WAV files, the peer libraries through
quality_peers (built beside it by scripts/quality.sh), all at 32-bit float."""
import os
import subprocess
import tempfile

import numpy as np
from scipy.io import wavfile


class Rawconv:
    def __init__(self, tool, quality):
        self.tool, self.quality = tool, quality
        self.name = f"rawconv q{quality}"

    def __call__(self, x, rate_in, rate_out):
        with tempfile.TemporaryDirectory(prefix="rawconv-quality.") as folder:
            src, dst = os.path.join(folder, "in.wav"), os.path.join(folder, "out.wav")
            wavfile.write(src, rate_in, np.asarray(x, dtype=np.float32))
            args = [self.tool, "-q", "-f", "-r", str(rate_out)]
            if self.quality:
                args += ["--quality", str(self.quality)]
            subprocess.run(args + [src, dst], check=True)
            rate, y = wavfile.read(dst)
        if rate != rate_out or y.dtype != np.float32:
            raise RuntimeError(f"{self.tool} wrote {y.dtype} at {rate} Hz")
        return y.astype(np.float64)


class Peer:
    def __init__(self, program, name):
        self.program, self.name = program, name

    def __call__(self, x, rate_in, rate_out):
        done = subprocess.run([self.program, "run", self.name, str(rate_in), str(rate_out)],
                              input=np.asarray(x, dtype=np.float32).tobytes(), stdout=subprocess.PIPE, check=True)
        return np.frombuffer(done.stdout, dtype=np.float32).astype(np.float64)


PEERS = ["soxr HQ", "soxr VHQ", "samplerate best", "speexdsp q10"]


def candidates(tool, program):
    return [Rawconv(tool, 0), Rawconv(tool, 1)] + [Peer(program, name) for name in PEERS]


def speeds(program, rate_in, rate_out, seconds=0.3):
    """Stereo output frames per second of each candidate, all measured in one run of
    quality_peers (ours through the engine with the routine table it chooses here)."""
    names = subprocess.run([program, "list"], stdout=subprocess.PIPE, text=True, check=True).stdout.split("\n")
    ours = [n for n in names if n.startswith("rawconv ")][:2]  # the chosen table, q0 and q1
    done = subprocess.run([program, "speed", str(rate_in), str(rate_out), str(seconds)] + ours + PEERS,
                          stdout=subprocess.PIPE, text=True, check=True)
    rows = [line.split("\t") for line in done.stdout.splitlines()]
    result = {("rawconv q0" if i == 0 else "rawconv q1" if i == 1 else n): float(v) for i, (n, v) in enumerate(rows)}
    return result, ours[0].split()[1]
