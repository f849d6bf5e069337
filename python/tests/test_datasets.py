"""Datasets: the same files and table on a LocalCluster, on a scheduler with workers of their own, and after a
run that was killed and resumed."""
import json
import os
import signal
import subprocess
import sys
import time

import numpy as np
import pytest
from conftest import TINY_RECIPE, read_float_wav
from distributed import Client

import kelvara
from kelvara import datasets

ROOMS = 12


def contents(folder):
    """Every file of a dataset folder but the recipe, by name."""
    return {name: open(os.path.join(folder, name), "rb").read() for name in sorted(os.listdir(folder))
            if name != datasets.RECIPE_NAME}


@pytest.fixture(scope="module")
def reference(tmp_path_factory):
    """The dataset as one single-threaded worker renders it."""
    folder = str(tmp_path_factory.mktemp("reference"))
    with datasets.local_cluster(1) as cluster, Client(cluster) as client:
        assert datasets.generate(TINY_RECIPE, ROOMS, folder, client=client, progress=False) == ROOMS
    return contents(folder)


def test_the_reference_holds_each_room_as_a_serial_render_gives_it(reference):
    assert len(reference) == ROOMS + 1
    lines = reference[datasets.METADATA_NAME].decode().splitlines()
    assert [json.loads(line)["room"] for line in lines] == list(range(ROOMS))
    recipe = datasets.read_recipe(TINY_RECIPE)
    for index in (0, 7):
        _, samples, description = datasets.render_room(recipe, index)
        wav = reference[datasets.file_name(recipe, index)]
        assert wav == datasets._wav_bytes(samples, recipe["sample_rate"])
        described = json.loads(lines[index])
        assert described["seed"] == description["seed"] and described["polygon"] == [list(p) for p in
                                                                                     description["polygon"]]
        assert len(described["analysis"]) == 2 and len(described["analysis"][0]["t30_s"]) == 10  # 63 Hz to 16 kHz, broadband
    shapes = {json.loads(line)["shape"] for line in lines}
    assert len(shapes) > 1  # the families are drawn, not one


@pytest.fixture(scope="module")
def two_workers():
    with datasets.local_cluster(2) as cluster, Client(cluster) as client:
        yield client


def test_two_local_workers_write_what_one_writes(reference, two_workers, tmp_path):
    datasets.generate(TINY_RECIPE, ROOMS, str(tmp_path), client=two_workers, progress=False)
    assert contents(str(tmp_path)) == reference


def test_a_room_the_engine_refuses_fails_the_run_with_its_message(two_workers, tmp_path):
    with pytest.raises(kelvara.EngineError, match=r"maxTime: 30 is outside 0.01..25"):
        datasets.generate(dict(TINY_RECIPE, max_time=30), 2, str(tmp_path), client=two_workers, progress=False)
    assert datasets.rooms_done(str(tmp_path)) == 0


def test_a_scheduler_with_two_workers_started_apart_writes_the_same(reference, kelvara_binary, tmp_path):
    scheduler_file = str(tmp_path / "scheduler.json")
    python = [sys.executable, "-m"]
    processes = [subprocess.Popen(python + ["distributed.cli.dask_scheduler", "--host", "127.0.0.1", "--port", "0",
                                            "--dashboard-address", ":0", "--scheduler-file", scheduler_file],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)]
    try:
        deadline = time.monotonic() + 60
        while not os.path.exists(scheduler_file) and time.monotonic() < deadline:
            time.sleep(0.1)
        for _ in range(2):
            processes.append(subprocess.Popen(python + ["distributed.cli.dask_worker", "--scheduler-file",
                                                        scheduler_file, "--nthreads", "1", "--no-dashboard"],
                                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        with Client(scheduler_file=scheduler_file, timeout=60) as client:
            client.wait_for_workers(2, timeout=60)
            address = client.scheduler.address
        recipe = tmp_path / "recipe.json"
        recipe.write_text(json.dumps(TINY_RECIPE))
        out = tmp_path / "rooms"
        subprocess.run([kelvara_binary, "dataset", recipe, "--n", str(ROOMS), "--out", out, "--scheduler", address],
                       check=True, timeout=300)
        assert contents(str(out)) == reference
    finally:
        for process in reversed(processes):
            process.terminate()
        for process in processes:
            try:
                process.wait(timeout=20)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()


def test_a_killed_run_resumes_where_it_stopped(reference, two_workers, tmp_path):
    recipe = tmp_path / "recipe.json"
    recipe.write_text(json.dumps(TINY_RECIPE))
    out = tmp_path / "rooms"
    table = out / datasets.METADATA_NAME
    run = subprocess.Popen([sys.executable, "-m", "kelvara.datasets", recipe, "--n", str(ROOMS), "--out", out],
                           start_new_session=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        deadline = time.monotonic() + 120
        while time.monotonic() < deadline and run.poll() is None:
            if table.exists() and table.read_bytes().count(b"\n") >= 3:
                break
            time.sleep(0.05)
    finally:
        os.killpg(run.pid, signal.SIGKILL)  # the run and its workers, at once
        run.wait()
    done = datasets.rooms_done(str(out))
    assert 3 <= done < ROOMS
    with open(table, "ab") as f:
        f.write(b'{"room": ')  # as if the kill had cut a line short
    assert datasets.generate(str(recipe), ROOMS, str(out), client=two_workers, progress=False) == ROOMS - done
    assert {k: v for k, v in contents(str(out)).items() if ".partial-" not in k} == reference


@pytest.mark.parametrize("form", ["wav", "npy"])
def test_impulses_are_written_as_float_wav_or_npy(form, tmp_path):
    recipe = datasets.read_recipe(dict(TINY_RECIPE, format=form))
    samples = np.random.default_rng(1).standard_normal((2, 300)).astype(np.float32)
    datasets._write_impulse(recipe, str(tmp_path), 4, samples)
    path = tmp_path / f"room-000004.{form}"
    np.testing.assert_array_equal(np.load(path) if form == "npy" else read_float_wav(path), samples)
    assert os.listdir(tmp_path) == [path.name]  # no scratch file left


def test_a_folder_of_another_recipe_is_refused(tmp_path):
    datasets._start_output(datasets.read_recipe(TINY_RECIPE), str(tmp_path))
    with pytest.raises(ValueError, match="another recipe"):
        datasets.generate(dict(TINY_RECIPE, seed=12), 1, str(tmp_path), progress=False)
    with pytest.raises(ValueError, match="unknown recipe keys: colour"):
        datasets.read_recipe(dict(TINY_RECIPE, colour="red"))
