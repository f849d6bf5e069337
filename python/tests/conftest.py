"""Fixtures of the package's tests: tiny rooms, few rays and short impulses, so the whole suite stays quick."""
import os
import struct

import numpy as np
import pytest

import kelvara

# A recipe of rooms that render in a fraction of a second each.
TINY_RECIPE = {"seed": 11, "max_time": 0.15, "rays": 300, "width_m": [3.0, 5.0], "depth_m": [2.5, 4.0],
               "wall_distance_m": 0.3,
               "microphones": 2, "patterns": ["omnidirectional", "cardioid"], "source_distance_m": [0.5, 10.0]}


@pytest.fixture
def tiny_room():
    wall = kelvara.Material.from_absorption([0.1, 0.15, 0.2, 0.25, 0.3, 0.35], scattering=0.3, name="Plaster")
    room = kelvara.Room.from_polygon([(0, 0), (4, 0), (4, 3), (0, 3)], material=wall, maxTime=0.2, globalRays=400)
    room.add_source(kelvara.Source((1.0, 1.5)))
    room.add_microphone(kelvara.Microphone((3.0, 1.2), "omnidirectional"))
    room.add_microphone(kelvara.Microphone((3.0, 2.0), "cardioid", direction=3.14159))
    return room


@pytest.fixture
def kelvara_binary():
    binary = os.environ.get("KELVARA_BINARY")
    if not binary:
        pytest.skip("KELVARA_BINARY names the command line under test")
    return binary


def read_float_wav(path):
    """The samples (channels, frames) of a 32-bit float WAV, read chunk by chunk."""
    data = open(path, "rb").read()
    assert data[:4] == b"RIFF" and data[8:12] == b"WAVE"
    position, channels = 12, None
    while position < len(data):
        name, size = data[position:position + 4], struct.unpack("<I", data[position + 4:position + 8])[0]
        body = data[position + 8:position + 8 + size]
        if name == b"fmt ":
            code, channels = struct.unpack("<HH", body[:4])
            assert code in (3, 0xFFFE) and struct.unpack("<H", body[14:16])[0] == 32
        if name == b"data":
            return np.frombuffer(body, dtype="<f4").reshape(-1, channels).T
        position += 8 + size + (size & 1)
    raise AssertionError("no data chunk")
