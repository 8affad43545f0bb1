"""Small WAV files for comparing the package with the rawconv tool: plain PCM and float headers,
or WAVE_FORMAT_EXTENSIBLE with a speaker mask, and a reader for what rawconv writes."""
import struct

import numpy as np

_SUBFORMAT_TAIL = b"\x00\x00\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71"


def write(path, x, rate, mask=0):
    """x: (frames, channels) of float32 (a float file), int16, int32 or uint8 (PCM)."""
    x = np.ascontiguousarray(x)
    tag = 3 if x.dtype == np.float32 else 1
    channels, width = x.shape[1], x.dtype.itemsize
    head = struct.pack("<HHIIHH", tag, channels, rate, rate * channels * width, channels * width, width * 8)
    if mask:
        head = struct.pack("<HHIIHH", 0xFFFE, channels, rate, rate * channels * width, channels * width,
                           width * 8)
        head += struct.pack("<HHIH", 22, width * 8, mask, tag) + _SUBFORMAT_TAIL
    data = x.astype(x.dtype.newbyteorder("<")).tobytes()
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(head)) + head + b"data" + struct.pack("<I", len(data)) + data
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", len(body)) + body)


def read(path):
    """(samples, rate): int32 for 24-bit files (20 valid bits: at their own width), else the
    file's own type, as (frames, channels)."""
    with open(path, "rb") as f:
        raw = f.read()
    assert raw[:4] == b"RIFF" and raw[8:12] == b"WAVE", path
    at, fmt, data = 12, None, None
    while at + 8 <= len(raw):
        name, size = raw[at:at + 4], struct.unpack_from("<I", raw, at + 4)[0]
        if name == b"fmt ":
            fmt = raw[at + 8:at + 8 + size]
        elif name == b"data":
            data = raw[at + 8:at + 8 + size]
        at += 8 + size + (size & 1)
    tag, channels, rate, _, _, bits = struct.unpack_from("<HHIIHH", fmt)
    valid = bits
    if tag == 0xFFFE:
        valid = struct.unpack_from("<H", fmt, 18)[0]
        tag = struct.unpack_from("<H", fmt, 24)[0]
    if tag == 3:
        samples = np.frombuffer(data, "<f4")
    elif bits == 24:
        b = np.frombuffer(data, np.uint8).reshape(-1, 3).astype(np.int32)
        samples = ((b[:, 0] << 8 | b[:, 1] << 16 | b[:, 2] << 24) >> 8) >> (24 - valid)
    else:
        samples = np.frombuffer(data, {8: "u1", 16: "<i2", 32: "<i4"}[bits])
    return samples.astype(samples.dtype.newbyteorder("=")).reshape(-1, channels), rate
