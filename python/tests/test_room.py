"""The package's API on small rooms: renders, files in both forms, errors, analysis and threads."""
import math
import subprocess
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest

import kelvara
from conftest import read_float_wav


def test_render_gives_float32_channels_per_microphone_repeatable_by_seed(tiny_room):
    first = tiny_room.render(engine="accurate", sample_rate=48000, seed=5)
    again = tiny_room.render(engine="accurate", sample_rate=48000, seed=5, threads=1)
    other = tiny_room.render(engine="accurate", sample_rate=48000, seed=6)
    assert first.samples.dtype == np.float32 and first.samples.shape[0] == 2
    assert first.samples.shape[1] > 0.2 * 48000 * 0.9
    np.testing.assert_array_equal(first.samples, again.samples)
    assert not np.array_equal(first.samples, other.samples)
    assert math.isclose(np.abs(first.samples).max(), 0.995, rel_tol=1e-6)  # normalised to the peak
    assert (first.seed, first.sample_rate, first.engine) == (5, 48000, "accurate")
    assert first.statistics["rays_planned"] == 400 and first.statistics["engine"] == "accurate"
    assert np.array(first).shape == first.samples.shape


def test_render_equals_the_float_wav_of_the_command_line(tiny_room, kelvara_binary, tmp_path):
    kelvara.save(tiny_room, str(tmp_path / "room.json"))
    subprocess.run([kelvara_binary, "import", tmp_path / "room.json", tmp_path / "room.kvd"], check=True)
    subprocess.run([kelvara_binary, "render", tmp_path / "room.kvd", tmp_path / "room.wav", "--seed", "9",
                    "--sample-rate", "44100", "--quiet"], check=True)
    rendered = tiny_room.render(engine="accurate", sample_rate=44100, seed=9)
    np.testing.assert_array_equal(rendered.samples, read_float_wav(tmp_path / "room.wav"))


@pytest.mark.parametrize("name", ["room.kvd", "room.json"])
def test_saved_and_loaded_rooms_render_the_same(tiny_room, tmp_path, name):
    kelvara.save(tiny_room, str(tmp_path / name))
    loaded = kelvara.load(str(tmp_path / name))
    assert len(loaded.walls) == 4 and len(loaded.sources) == 1
    assert [m.pattern for m in loaded.microphones] == ["omnidirectional", "cardioid"]
    np.testing.assert_array_equal(loaded.render(seed=3).samples, tiny_room.render(seed=3).samples)


def test_a_cardioid_facing_the_source_hears_its_direct_sound_louder_than_one_facing_away():
    wall = kelvara.Material.from_absorption([0.9] * 6, scattering=0.0)
    room = kelvara.Room.from_polygon([(0, 0), (8, 0), (8, 6), (0, 6)], material=wall, maxTime=0.05,
                                     globalRays=200)
    room.add_source(kelvara.Source((2.0, 3.0)))
    room.add_microphone(kelvara.Microphone((5.0, 2.5), "cardioid", direction=math.pi))  # towards the source
    room.add_microphone(kelvara.Microphone((5.0, 3.5), "cardioid", direction=0.0))  # away from it
    samples = room.render(seed=1).samples
    direct = int(3.0 / 343.0 * 48000)  # the direct sound's frame, give or take the kernel's half width
    window = slice(direct - 200, direct + 200)
    towards, away = np.abs(samples[0, window]).max(), np.abs(samples[1, window]).max()
    assert towards > 10.0 * away


def test_engine_errors_are_exceptions_with_the_engines_message(tiny_room, tmp_path):
    tiny_room.fields["maxTime"] = 30
    with pytest.raises(kelvara.EngineError, match=r"maxTime: 30 is outside 0.01..25 \(seconds\)"):
        tiny_room.render()
    with pytest.raises(kelvara.EngineError, match="not found"):
        kelvara.load(str(tmp_path / "missing.kvd"))
    with pytest.raises(ValueError, match="6 or 8 coefficients"):
        kelvara.Material.from_absorption([0.1, 0.2])
    with pytest.raises(ValueError, match="pattern"):
        kelvara.Microphone((1, 1), "shotgun").wall_ends()


def test_presets_are_the_published_tables():
    presets = kelvara.Material.presets()
    assert len(presets) > 5
    first = presets[0]
    material = kelvara.Material.preset(first["name"].upper(), scattering=0.2)
    assert material.absorption == first["absorption"] and material.scattering == 0.2
    with pytest.raises(KeyError):
        kelvara.Material.preset("no such material")


def test_analyze_measures_the_decay_time_of_an_exponential_decay():
    fs, t60 = 48000, 0.5
    t = np.arange(int(1.2 * fs)) / fs
    noise = np.random.default_rng(3).standard_normal(t.size)
    decay = noise * 10 ** (-3 * t / t60)  # 60 dB of energy in t60 seconds
    decay[0] = 40.0  # an impulsive onset
    channel = kelvara.analyze(decay, fs)[0]
    assert channel["broadband"]["t30"]["seconds"] == pytest.approx(t60, rel=0.05)
    one_k = next(b for b in channel["bands"] if b["band_hz"] == 1000)
    assert one_k["t30"]["seconds"] == pytest.approx(t60, rel=0.05)


def test_parallel_renders_equal_sequential_ones(tiny_room):
    seeds = [21, 22, 23, 24]
    sequential = [tiny_room.render(seed=s, threads=1).samples for s in seeds]
    with ThreadPoolExecutor(max_workers=4) as pool:
        parallel = list(pool.map(lambda s: tiny_room.render(seed=s, threads=1).samples, seeds))
    for alone, together in zip(sequential, parallel):
        np.testing.assert_array_equal(alone, together)
