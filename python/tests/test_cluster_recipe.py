"""The cluster recipe (examples/convert_folder.py) on a local cluster of two worker processes on
loopback: every file converted on a worker equals the rawconv tool's file."""
import pathlib
import sys

import numpy as np
import pytest

import wavfile
from conftest import signal

distributed = pytest.importorskip("distributed")
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "examples"))
import convert_folder  # noqa: E402

FILES = {"a.wav": (44100, 2, np.int16, 70000), "b.wav": (22050, 1, np.uint8, 65536), "c.wav": (48000, 6, np.int32, 3000)}


def test_a_folder_converts_on_the_workers(tool, tmp_path):
    src = tmp_path / "in"
    src.mkdir()
    for name, (rate, channels, dtype, frames) in FILES.items():
        wavfile.write(src / name, signal(frames, channels, dtype), rate)
    (src / "notes.txt").write_text("not audio")
    wavfile.write(src / "float.wav", np.zeros((10, 2), np.float32), 44100)  # not for the wave module
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, host="127.0.0.1", dashboard_address=None,
                                  processes=True) as cluster, distributed.Client(cluster) as client:
        done = convert_folder.convert_folder(client, src, tmp_path / "out", 48000)
        beside = convert_folder.convert_folder(client, src, src, 16000, channels=1)
    assert sorted(pathlib.Path(s).name for s, _, _, error in done if error is None) == sorted(FILES)
    assert [pathlib.Path(s).name for s, _, _, error in done if error] == ["float.wav"]
    for name, (rate, channels, dtype, frames) in FILES.items():
        x = signal(frames, channels, dtype)
        out, out_rate = wavfile.read(tmp_path / "out" / name)
        assert out_rate == 48000
        np.testing.assert_array_equal(out, tool(x, rate, ["-r", "48000"], tmp_path))
        mono, _ = wavfile.read(src / name.replace(".wav", "-16000.wav"))
        np.testing.assert_array_equal(mono, tool(x, rate, ["-r", "16000", "-c", "1"], tmp_path))
        np.testing.assert_array_equal(wavfile.read(src / name)[0], x)  # the inputs stay
    assert not list(tmp_path.glob("**/*.part"))
