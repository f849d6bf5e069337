"""Datasets of random rooms rendered as Dask tasks.

A recipe (a JSON object, see examples/dataset-recipe.json) says which rooms to draw: polygon families and their
size, the absorption and scattering of the walls, where sources and microphones go, the render settings and a
seed. Room i of a recipe is drawn from a generator seeded by (recipe seed, i) alone, so the same recipe gives
the same rooms and the same files on any number of workers.

Workers render and analyse; the calling process alone writes: each room's impulse (WAV or .npy, replacing its
name only once complete) and then its line in metadata.jsonl, in room order, each line one append. A run cut
short resumes after the last complete line.

    python3 -m kelvara.datasets RECIPE.json --n 1000 --out DIR [--scheduler tcp://HOST:8786]
"""
from __future__ import annotations

import argparse
import json
import math
import os
import struct
import sys
from typing import Any, Dict, Iterator, List, Optional, Sequence, Tuple

import numpy as np

from .room import PATTERNS, Material, Microphone, Room, Source, analyze

METADATA_NAME = "metadata.jsonl"
RECIPE_NAME = "recipe.json"
SHAPES = ("rectangle", "l_shape", "polygon")
# Tasks in flight per worker: enough to keep every worker busy while the writer catches up, few enough that
# finished impulses waiting for their turn stay small.
_TASKS_PER_WORKER = 4
_RECIPE_DEFAULTS: Dict[str, Any] = {
    "seed": 0,
    "engine": "accurate",
    "sample_rate": 48000,
    "max_time": 0.5,
    "rays": 2000,
    "format": "wav",
    "shapes": list(SHAPES),
    "width_m": [3.0, 8.0],
    "depth_m": [3.0, 6.0],
    "absorption": [0.05, 0.5],
    "scattering": [0.1, 0.6],
    "presets": [],
    "sources": 1,
    "microphones": 1,
    "patterns": ["omnidirectional"],
    "wall_distance_m": 0.5,
    "source_distance_m": [1.0, 100.0],
}


def read_recipe(recipe: Any) -> Dict[str, Any]:
    """The recipe with its defaults: from a dict, or a JSON file's path. Fails on a key it does not know."""
    if not isinstance(recipe, dict):
        with open(recipe, encoding="utf-8") as f:
            recipe = json.load(f)
    unknown = set(recipe) - set(_RECIPE_DEFAULTS)
    if unknown:
        raise ValueError(f"unknown recipe keys: {', '.join(sorted(unknown))}")
    full = dict(_RECIPE_DEFAULTS, **recipe)
    if not set(full["shapes"]) <= set(SHAPES) or not full["shapes"]:
        raise ValueError(f"shapes must be some of {', '.join(SHAPES)}")
    if not set(full["patterns"]) <= set(PATTERNS) or not full["patterns"]:
        raise ValueError(f"patterns must be some of {', '.join(PATTERNS)}")
    if full["format"] not in ("wav", "npy"):
        raise ValueError("format must be wav or npy")
    return full


def _polygon(shape: str, width: float, depth: float, rng: np.random.Generator) -> List[Tuple[float, float]]:
    if shape == "rectangle":
        return [(0.0, 0.0), (width, 0.0), (width, depth), (0.0, depth)]
    if shape == "l_shape":
        cut_x, cut_y = width * rng.uniform(0.3, 0.6), depth * rng.uniform(0.3, 0.6)
        return [(0.0, 0.0), (width, 0.0), (width, depth - cut_y), (width - cut_x, depth - cut_y),
                (width - cut_x, depth), (0.0, depth)]
    # A star-shaped polygon around the centre: 5 to 8 corners, each within a third of a step of its share of the
    # turn, so that no gap between corners reaches half a turn and the centre stays well inside.
    count = int(rng.integers(5, 9))
    step = 2.0 * math.pi / count
    angles = step * np.arange(count) + rng.uniform(-step / 3.0, step / 3.0, count)
    radii = rng.uniform(0.7, 1.0, count)
    return [(0.5 * width * (1.0 + r * math.cos(a)), 0.5 * depth * (1.0 + r * math.sin(a)))
            for a, r in zip(angles, radii)]


def _inside(point: Tuple[float, float], polygon: Sequence[Tuple[float, float]]) -> bool:
    x, y = point
    inside = False
    for (x1, y1), (x2, y2) in zip(polygon, list(polygon[1:]) + [polygon[0]]):
        if (y1 > y) != (y2 > y) and x < x1 + (y - y1) * (x2 - x1) / (y2 - y1):
            inside = not inside
    return inside


def _wall_distance(point: Tuple[float, float], polygon: Sequence[Tuple[float, float]]) -> float:
    px, py = point
    nearest = math.inf
    for (x1, y1), (x2, y2) in zip(polygon, list(polygon[1:]) + [polygon[0]]):
        dx, dy = x2 - x1, y2 - y1
        t = min(1.0, max(0.0, ((px - x1) * dx + (py - y1) * dy) / (dx * dx + dy * dy)))
        nearest = min(nearest, math.hypot(px - x1 - t * dx, py - y1 - t * dy))
    return nearest


def _place(polygon, rng: np.random.Generator, clearance: float, away_from: Sequence[Tuple[float, float]],
           distance: Sequence[float]) -> Optional[Tuple[float, float]]:
    """A point inside `polygon`, `clearance` metres from its walls and within `distance` of every point of
    `away_from`, or None when a thousand draws find none."""
    xs, ys = [p[0] for p in polygon], [p[1] for p in polygon]
    for _ in range(1000):
        point = (round(float(rng.uniform(min(xs), max(xs))), 4), round(float(rng.uniform(min(ys), max(ys))), 4))
        if (_inside(point, polygon) and _wall_distance(point, polygon) >= clearance and
                all(distance[0] <= math.dist(point, other) <= distance[1] for other in away_from)):
            return point
    return None


def _positions(recipe: Dict[str, Any], polygon, rng: np.random.Generator) -> Tuple[List, List]:
    """Sources anywhere the clearance allows, then microphones at the recipe's distances from them; drawn again
    from the sources on when a microphone finds no place, since sources in a corner can leave none."""
    clearance = recipe["wall_distance_m"]
    for _ in range(100):
        sources = [_place(polygon, rng, clearance, [], (0.0, math.inf)) for _ in range(recipe["sources"])]
        microphones = [_place(polygon, rng, clearance, sources, recipe["source_distance_m"])
                       for _ in range(recipe["microphones"])] if None not in sources else [None]
        if None not in sources + microphones:
            return sources, microphones
    xs, ys = [p[0] for p in polygon], [p[1] for p in polygon]
    raise ValueError(f"no place in a {len(polygon)}-cornered room of {max(xs) - min(xs):.2f} x "
                     f"{max(ys) - min(ys):.2f} m fits the recipe's distances")


def room_seed(recipe: Dict[str, Any], index: int) -> np.random.SeedSequence:
    """The seed of room `index`: from the recipe's seed and the index alone."""
    return np.random.SeedSequence([int(recipe["seed"]), int(index)])


def draw_room(recipe: Dict[str, Any], index: int) -> Tuple[Room, Dict[str, Any]]:
    """Room `index` of the recipe and what describes it in the metadata."""
    rng = np.random.default_rng(room_seed(recipe, index))
    shape = str(rng.choice(recipe["shapes"]))
    width, depth = (round(float(rng.uniform(*recipe[k])), 3) for k in ("width_m", "depth_m"))
    polygon = [(round(x, 4), round(y, 4)) for x, y in _polygon(shape, width, depth, rng)]
    if recipe["presets"]:
        material = Material.preset(str(rng.choice(recipe["presets"])), round(float(rng.uniform(*recipe["scattering"])), 4))
    else:
        # A smooth rise or fall over the octaves, as most surfaces have.
        low, high = (float(rng.uniform(*recipe["absorption"])) for _ in range(2))
        material = Material.from_absorption([round(low + (high - low) * k / 5, 4) for k in range(6)],
                                            round(float(rng.uniform(*recipe["scattering"])), 4), "Walls")
    render_seed = int(rng.integers(0, 900000001))
    room = Room.from_polygon(polygon, material, maxTime=recipe["max_time"], globalRays=recipe["rays"],
                             sampleRate=recipe["sample_rate"], randomSeed=render_seed,
                             designName=f"room {index}")
    sources, microphones = _positions(recipe, polygon, rng)
    for position in sources:
        room.add_source(Source(position))
    for position in microphones:
        pattern = str(rng.choice(recipe["patterns"]))
        # Directional microphones face the first source.
        facing = math.atan2(sources[0][1] - position[1], sources[0][0] - position[0])
        room.add_microphone(Microphone(position, pattern, round(facing, 6)))
    description = {"room": index, "shape": shape, "polygon": polygon, "seed": render_seed,
                   "engine": recipe["engine"], "sample_rate": recipe["sample_rate"],
                   "material": {"name": material.name, "absorption": material.absorption,
                                "scattering": material.scattering},
                   "sources": [list(s.position) for s in room.sources],
                   "microphones": [{"position": list(m.position), "pattern": m.pattern, "direction": m.direction}
                                   for m in room.microphones]}
    return room, description


def _per_band(channel: Dict[str, Any]) -> Dict[str, Any]:
    def nan_free(value: float) -> Optional[float]:
        return None if value is None or math.isnan(value) else round(value, 6)
    bands = channel["bands"] + [channel["broadband"]]
    return {"band_hz": [b["band_hz"] for b in bands], "t30_s": [nan_free(b["t30"]["seconds"]) for b in bands],
            "c50_db": [nan_free(b["c50_db"]) for b in bands],
            "drr_db": nan_free(channel["direct_to_reverberant_db"])}


def render_room(recipe: Dict[str, Any], index: int) -> Tuple[int, np.ndarray, Dict[str, Any]]:
    """Draws, renders (on one thread) and analyses room `index`: the task each worker runs."""
    room, description = draw_room(recipe, index)
    impulse = room.render(engine=recipe["engine"], threads=1)
    description["frames"] = int(impulse.samples.shape[1])
    description["analysis"] = [_per_band(c) for c in analyze(impulse.samples, impulse.sample_rate)]
    return index, impulse.samples, description


def file_name(recipe: Dict[str, Any], index: int) -> str:
    return f"room-{index:06d}.{recipe['format']}"


def _wav_bytes(samples: np.ndarray, sample_rate: int) -> bytes:
    """A 32-bit float WAV (WAVE_FORMAT_IEEE_FLOAT) of `samples` (channels, frames)."""
    channels = samples.shape[0]
    data = np.ascontiguousarray(samples.T, dtype="<f4").tobytes()
    return (b"RIFF" + struct.pack("<I", 4 + 26 + 12 + 8 + len(data)) + b"WAVE" +
            b"fmt " + struct.pack("<IHHIIHHH", 18, 3, channels, sample_rate, sample_rate * 4 * channels,
                                  4 * channels, 32, 0) +
            b"fact" + struct.pack("<II", 4, samples.shape[1]) +
            b"data" + struct.pack("<I", len(data)) + data)


def _write_replacing(path: str, payload: bytes) -> None:
    scratch = f"{path}.partial-{os.getpid()}"
    with open(scratch, "wb") as f:
        f.write(payload)
        f.flush()
        os.fsync(f.fileno())
    os.replace(scratch, path)


def _write_impulse(recipe: Dict[str, Any], out_dir: str, index: int, samples: np.ndarray) -> None:
    path = os.path.join(out_dir, file_name(recipe, index))
    if recipe["format"] == "npy":
        import io
        buffer = io.BytesIO()
        np.save(buffer, samples)
        _write_replacing(path, buffer.getvalue())
    else:
        _write_replacing(path, _wav_bytes(samples, int(recipe["sample_rate"])))


def rooms_done(out_dir: str) -> int:
    """How many rooms the metadata table holds complete lines for; a last line cut short is cut off."""
    path = os.path.join(out_dir, METADATA_NAME)
    if not os.path.exists(path):
        return 0
    with open(path, "rb+") as f:
        content = f.read()
        complete = content.rfind(b"\n") + 1
        if complete != len(content):
            f.truncate(complete)
    return content[:complete].count(b"\n")


def _start_output(recipe: Dict[str, Any], out_dir: str) -> int:
    """Prepares `out_dir` for the recipe and returns the first room still to do; refuses a folder that holds
    another recipe's rooms."""
    os.makedirs(out_dir, exist_ok=True)
    recipe_path = os.path.join(out_dir, RECIPE_NAME)
    if os.path.exists(recipe_path):
        with open(recipe_path, encoding="utf-8") as f:
            if json.load(f) != recipe:
                raise ValueError(f"{out_dir} holds the rooms of another recipe")
    else:
        _write_replacing(recipe_path, json.dumps(recipe, indent=2, sort_keys=True).encode() + b"\n")
    return rooms_done(out_dir)


class _Progress:
    """A bar on standard error, when that is a terminal."""

    def __init__(self, total: int, done: int) -> None:
        self.total, self.done, self.shown = total, done, sys.stderr.isatty()
        self._draw()

    def advance(self) -> None:
        self.done += 1
        self._draw()

    def _draw(self) -> None:
        if self.shown:
            filled = 30 * self.done // max(self.total, 1)
            sys.stderr.write(f"\r[{'#' * filled}{'.' * (30 - filled)}] {self.done}/{self.total} rooms")
            sys.stderr.write("\n" if self.done == self.total else "")
            sys.stderr.flush()


def _results(client, recipe: Dict[str, Any], indices: Sequence[int]) -> Iterator[Tuple[int, np.ndarray, Dict]]:
    """The rendered rooms of `indices`, as the cluster finishes them, with a bounded number in flight."""
    from distributed import as_completed

    window = _TASKS_PER_WORKER * max(1, len(client.scheduler_info()["workers"]))
    pending = iter(indices)
    # range first: zip stops at the shorter one, and would otherwise drop the index it took from `pending`.
    first = [client.submit(render_room, recipe, i, pure=False) for _, i in zip(range(window), pending)]
    futures = as_completed(first, with_results=True)
    for _, result in futures:
        yield result
        for i in pending:
            futures.add(client.submit(render_room, recipe, i, pure=False))
            break


def local_cluster(workers: Optional[int] = None):
    """A LocalCluster of `workers` single-threaded worker processes (None: one per core) set up for renders.

    Dask's nanny starts workers with MALLOC_TRIM_THRESHOLD_ set, which stops glibc from raising its mmap threshold
    as large blocks come and go: each render's impulse buffers (tens of MB) would then be mapped afresh and fault
    in page by page, which makes a room take half as long again. A fixed threshold above them keeps them in the
    heap. Workers started by hand want the same: `MALLOC_MMAP_THRESHOLD_=33554432 dask-worker ...`."""
    import dask
    from distributed import LocalCluster

    with dask.config.set({"distributed.nanny.pre-spawn-environ.MALLOC_MMAP_THRESHOLD_": 32 << 20}):
        return LocalCluster(n_workers=workers or os.cpu_count() or 1, threads_per_worker=1, processes=True,
                            dashboard_address=None)


def generate(recipe: Any, n: int, out_dir: str, client=None, progress: bool = True) -> int:
    """Renders rooms 0..n-1 of `recipe` (a dict or a JSON file) into `out_dir` as Dask tasks: on `client`'s
    cluster, or on a LocalCluster of one single-threaded worker per core when None. Rooms the folder's
    metadata.jsonl already holds are kept, so a run cut short resumes. Returns how many rooms were rendered."""
    recipe = read_recipe(recipe)
    first = _start_output(recipe, out_dir)
    if first >= n:
        return 0
    own = client is None
    if own:
        from distributed import Client
        client = Client(local_cluster())
    bar = _Progress(n, first) if progress else None
    waiting: Dict[int, Tuple[np.ndarray, Dict]] = {}
    following = first
    try:
        with open(os.path.join(out_dir, METADATA_NAME), "ab") as table:
            for index, samples, description in _results(client, recipe, range(first, n)):
                waiting[index] = (samples, description)
                # The table stays in room order, so that it is the same whatever finishes first.
                while following in waiting:
                    samples, description = waiting.pop(following)
                    _write_impulse(recipe, out_dir, following, samples)
                    description["file"] = file_name(recipe, following)
                    table.write(json.dumps(description, sort_keys=True).encode() + b"\n")
                    table.flush()
                    os.fsync(table.fileno())
                    following += 1
                    if bar:
                        bar.advance()
    finally:
        if own:
            cluster = client.cluster
            client.close()
            cluster.close()
    return n - first


def main(argv: Optional[List[str]] = None) -> int:
    parser = argparse.ArgumentParser(prog="kelvara dataset", description="Render a dataset of random rooms "
                                     "from a recipe as Dask tasks; a run cut short resumes where it stopped.")
    parser.add_argument("recipe", metavar="RECIPE.json", help="the recipe of the rooms")
    parser.add_argument("--n", type=int, required=True, help="rooms to render (0 .. N-1)")
    parser.add_argument("--out", required=True, metavar="DIR", help="folder of the impulses and metadata.jsonl")
    parser.add_argument("--scheduler", metavar="ADDRESS",
                        help="a Dask scheduler (tcp://HOST:8786); without it, one worker per core here")
    arguments = parser.parse_args(argv)
    # Dask's notes on how its workers start and stop are no news to someone waiting for rooms; set before Dask is
    # first imported, it reaches the workers this process starts too.
    os.environ.setdefault("DASK_LOGGING__DISTRIBUTED", "warning")
    try:
        recipe = read_recipe(arguments.recipe)
    except OSError as error:
        print(f"kelvara dataset: cannot read {arguments.recipe}: {error.strerror}", file=sys.stderr)
        return 3
    except ValueError as error:
        print(f"kelvara dataset: {arguments.recipe}: {error}", file=sys.stderr)
        return 2
    client = None
    try:
        if arguments.scheduler:
            from distributed import Client
            client = Client(arguments.scheduler)
        rendered = generate(recipe, arguments.n, arguments.out, client)
    except (OSError, ValueError, RuntimeError) as error:
        print(f"kelvara dataset: {error}", file=sys.stderr)
        return 2 if isinstance(error, ValueError) else 4
    except KeyboardInterrupt:
        print("kelvara dataset: interrupted; run it again to resume", file=sys.stderr)
        return 130
    finally:
        if client is not None:
            client.close()
    print(f"{rendered} rooms rendered into {arguments.out}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
