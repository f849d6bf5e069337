"""Rooms drawn as floor plans, their materials, sources and microphones, and their renders.

A room is kept in the terms of the design's JSON form (docs/design-json.md): walls between vertices, materials
by their absorption, emitters standing on vertices of their own and microphones as short recepting walls. The
classes here place those for the user; `Room.to_json` gives the document the engine checks and renders.
"""
from __future__ import annotations

import json
import math
from dataclasses import dataclass, field
from typing import Any, Dict, List, Optional, Sequence, Tuple

import numpy as np

from . import _engine

Point = Tuple[float, float]

AIR_NAME = "** AIR **"
DEFAULT_GROUP = "** Default **"
PATTERNS = ("omnidirectional", "subcardioid", "cardioid", "hypercardioid", "bidirectional")
ENGINES = {"classic": _engine.ENGINE_CLASSIC, "accurate": _engine.ENGINE_ACCURATE}
# Walls of the microphones: they let rays through untouched.
_MICROPHONE_MATERIAL = "Microphone"
# The design's own fields for a room built here: a 32-bit float impulse that starts at the emission, so the
# propagation delay and the direct sound stay in it; air at 20 degrees Celsius and 50 % humidity.
_DESIGN_FIELDS: Dict[str, Any] = {
    "format": "kelvara-design",
    "version": 1,
    "designName": "",
    "designAuthor": "",
    "notes": "",
    "maxTime": 1.0,
    "minPower": 0.001,
    "sampleRate": 48000,
    "bitDepth": 32,
    "windowType": "Blackman",
    "windowSize": 100,
    "airFactor": 1.0,
    "scale": 1.0,
    "randomSeed": 0,
    "density": 0,
    "panning": 0.0,
    "stereoWidth": 1.0,
    "syncTail": False,
    "directLevel": 10,
    "preSilence": False,
    "manualNorm": False,
    "manualNormDb": 0.0,
    "globalRays": 10000,
}


def _channel_name(channel: int) -> str:
    return ("Left", "Right")[channel] if channel < 2 else f"Channel {channel + 1}"


def _channel_of(name: str) -> int:
    return ("Left", "Right").index(name) if name in ("Left", "Right") else int(name.split()[1]) - 1


@dataclass
class Material:
    """A wall material: random-incidence absorption per octave (six bands, 125 Hz to 4 kHz, or eight, 63 Hz to
    8 kHz, each 0..1) and the fraction of reflected energy scattered diffusely (0..1)."""

    name: str
    absorption: List[float]
    scattering: float = 0.1
    colour: str = "#808080"
    # The material as the design stored it, when it came from one: its fields are written back unchanged.
    stored: Optional[Dict[str, Any]] = field(default=None, repr=False, compare=False)

    @classmethod
    def from_absorption(cls, bands: Sequence[float], scattering: float = 0.1, name: Optional[str] = None) -> "Material":
        """A material of the given absorption coefficients per octave and scattering coefficient."""
        bands = [float(a) for a in bands]
        if len(bands) not in (6, 8) or not all(0.0 <= a <= 1.0 for a in bands):
            raise ValueError("absorption takes 6 or 8 coefficients from 0 to 1")
        if not 0.0 <= scattering <= 1.0:
            raise ValueError(f"scattering {scattering} is outside 0..1")
        return cls(name or "Material", bands, float(scattering))

    @classmethod
    def preset(cls, name: str, scattering: float = 0.1) -> "Material":
        """One of the published materials of `presets()`, by name."""
        for preset in _engine.absorption_presets():
            if preset["name"].lower() == name.lower():
                return cls(preset["name"], list(preset["absorption"]), scattering)
        raise KeyError(f"no absorption preset named {name!r}")

    @staticmethod
    def presets() -> List[Dict[str, Any]]:
        """The published absorption coefficients built in: name, category, absorption (125 Hz to 4 kHz), source."""
        return _engine.absorption_presets()

    def _document(self, slot: int, name: str) -> Dict[str, Any]:
        if self.stored is not None:
            return dict(self.stored, slot=slot, name=name)
        return {"slot": slot, "name": name, "absorption": [round(a, 4) for a in self.absorption],
                "reflectionCone": 0.0, "scattering": round(self.scattering, 4), "colour": self.colour}


@dataclass
class Wall:
    """A wall from `a` to `b` (metres), reflecting by its material, or letting rays through (transparent)."""

    a: Point
    b: Point
    material: Material
    transparent: bool = False


@dataclass
class Source:
    """A sound source at `position` (metres): its cone of `cone` radians around `direction` (radians
    counterclockwise from +x), its power (0..1), its rays (None: the room's ray count, `globalRays`), sent at
    random angles or, with `random` False, evenly spread."""

    position: Point
    direction: float = 0.0
    cone: float = 2.0 * math.pi
    power: float = 1.0
    rays: Optional[int] = None
    random: bool = True


@dataclass
class Microphone:
    """A microphone at `position` (metres) facing `direction` (radians counterclockwise from +x) with a polar
    `pattern` (one of PATTERNS). The engine hears rays where they cross a recepting wall; this one is `size`
    metres long across the facing direction, transparent, and feeds the channel of its place among the room's
    microphones."""

    position: Point
    pattern: str = "omnidirectional"
    direction: float = 0.0
    size: float = 0.2
    mix: float = 1.0
    # The wall's ends as a design stored them, when it came from one, so that it is rendered as it was drawn.
    ends: Optional[Tuple[Point, Point]] = field(default=None, repr=False, compare=False)

    def wall_ends(self) -> Tuple[Point, Point]:
        """The recepting wall's ends: across the facing direction, which is its right-hand normal."""
        if self.ends is not None:
            return self.ends
        if self.pattern not in PATTERNS:
            raise ValueError(f"pattern {self.pattern!r} is not one of {', '.join(PATTERNS)}")
        half = 0.5 * self.size
        along = (-math.sin(self.direction) * half, math.cos(self.direction) * half)
        x, y = self.position
        return (x - along[0], y - along[1]), (x + along[0], y + along[1])


@dataclass
class Impulse:
    """A rendered impulse: `samples` float32 (channels, frames), one channel per microphone, at `sample_rate`."""

    samples: np.ndarray
    sample_rate: int
    seed: int
    engine: str
    statistics: Dict[str, Any]

    def __array__(self, dtype=None):
        return self.samples if dtype is None else self.samples.astype(dtype)


class Room:
    """A floor plan: walls, sources and microphones, and the render settings of the design's JSON form."""

    def __init__(self, fields: Optional[Dict[str, Any]] = None, air: Optional[Dict[str, Any]] = None) -> None:
        self.fields: Dict[str, Any] = dict(_DESIGN_FIELDS, **(fields or {}))
        self.walls: List[Wall] = []
        self.sources: List[Source] = []
        self.microphones: List[Microphone] = []
        self._air = air or {"slot": 0, "name": AIR_NAME, "air": [20, 50], "reflectionCone": 0.0,
                            "colour": "#000000"}

    @classmethod
    def from_polygon(cls, points: Sequence[Point], material: Material, **fields: Any) -> "Room":
        """A room whose walls join `points` (metres, in order, closed back to the first), all of `material`.
        `fields` set the design's fields by their JSON names (maxTime=0.5, globalRays=2000)."""
        if len(points) < 3:
            raise ValueError("a polygon needs at least 3 points")
        room = cls(fields)
        corners = [(float(x), float(y)) for x, y in points]
        for i, a in enumerate(corners):
            room.add_wall(a, corners[(i + 1) % len(corners)], material)
        return room

    def add_wall(self, a: Point, b: Point, material: Material, transparent: bool = False) -> Wall:
        """Adds a wall or partition from `a` to `b` (metres)."""
        wall = Wall((float(a[0]), float(a[1])), (float(b[0]), float(b[1])), material, transparent)
        self.walls.append(wall)
        return wall

    def add_source(self, source: Source) -> Source:
        self.sources.append(source)
        return source

    def add_microphone(self, microphone: Microphone) -> Microphone:
        self.microphones.append(microphone)
        return microphone

    def to_json(self) -> Dict[str, Any]:
        """The room as a design document (docs/design-json.md)."""
        document = dict(self.fields)
        materials: List[Dict[str, Any]] = [dict(self._air, slot=0)]
        slots: Dict[int, int] = {}
        names = {AIR_NAME.lower()}

        def material_slot(material: Material) -> int:
            if id(material) not in slots:
                name, n = material.name, 2
                while name.lower() in names:
                    name, n = f"{material.name} {n}", n + 1
                names.add(name.lower())
                slots[id(material)] = len(materials)
                materials.append(material._document(len(materials), name))
            return slots[id(material)]

        vertices: List[Dict[str, Any]] = []
        vertex_slots: Dict[Point, int] = {}

        def vertex(point: Point, shared: bool = True) -> int:
            if shared and point in vertex_slots:
                return vertex_slots[point]
            vertices.append({"slot": len(vertices), "x": point[0], "y": point[1]})
            if shared:
                vertex_slots[point] = len(vertices) - 1
            return len(vertices) - 1

        walls: List[Dict[str, Any]] = []

        def add(a: Point, b: Point, material: int, transparent: bool, recepting: bool, channel: int = 0,
                mix: float = 1.0, pattern: str = "omnidirectional") -> None:
            walls.append({"slot": len(walls), "vertexA": vertex(a), "vertexB": vertex(b), "material": material,
                          "transparent": transparent, "recepting": recepting, "channel": _channel_name(channel),
                          "mix": mix, "pattern": pattern.capitalize()})

        for wall in self.walls:
            add(wall.a, wall.b, material_slot(wall.material), wall.transparent, False)
        if self.microphones:
            pass_through = Material(_MICROPHONE_MATERIAL, [0.0] * 6, 0.0, "#a02020")
            for channel, microphone in enumerate(self.microphones):
                a, b = microphone.wall_ends()
                add(a, b, material_slot(pass_through), True, True, channel, microphone.mix, microphone.pattern)
        emitters = []
        for source in self.sources:
            emitters.append({"slot": len(emitters), "vertex": vertex(tuple(source.position), shared=False),
                             "group": 0, "angle": source.direction % (2.0 * math.pi), "cone": source.cone,
                             "power": source.power, "rayCount": source.rays or self.fields["globalRays"],
                             "useGlobalRays": source.rays is None, "randomEmit": source.random})
        document.update(materials=materials, groups=[{"slot": 0, "name": DEFAULT_GROUP, "ticked": True}],
                        vertices=vertices, walls=walls, emitters=emitters)
        return document

    def record(self, **fields: Any) -> bytes:
        """The design record the engine renders, after every check of `kelvara import`; `fields` change the
        design's fields for this record alone."""
        return _engine.design_from_json(json.dumps(dict(self.to_json(), **fields)))

    def render(self, engine: str = "accurate", sample_rate: Optional[int] = None, seed: Optional[int] = None,
               threads: int = 0) -> Impulse:
        """Renders the room: a float32 impulse (channels, frames), one channel per microphone, normalised as
        the design says (to a peak of 0.995 by default). `seed` (0..900000000) and `sample_rate` (Hz) change
        the design's for this render; `threads` 0 uses every core. The GIL is released meanwhile."""
        if engine not in ENGINES:
            raise ValueError(f"engine {engine!r} is not one of {', '.join(ENGINES)}")
        if not self.microphones:
            raise ValueError("the room has no microphone")
        fields = {"sampleRate": self.fields["sampleRate"] if sample_rate is None else int(sample_rate),
                  "randomSeed": self.fields["randomSeed"] if seed is None else int(seed)}
        samples, statistics = _engine.render(self.record(**fields), 0, ENGINES[engine], threads)
        return Impulse(samples[:len(self.microphones)], fields["sampleRate"], fields["randomSeed"], engine,
                       statistics)

    @classmethod
    def from_json(cls, document: Dict[str, Any]) -> "Room":
        """A room of a design document: its reflecting walls, its recepting walls as microphones (in channel
        order) and its emitters as sources, those of every group, which render together. Every material and
        wall keeps what the document stored."""
        slot_lists = ("materials", "groups", "vertices", "walls", "emitters")
        room = cls({k: v for k, v in document.items() if k not in slot_lists},
                   next(m for m in document["materials"] if m["name"] == AIR_NAME))
        materials = {m["slot"]: Material(m["name"], list(m.get("octaveAbsorption") or []),
                                         m.get("scattering", 0.0), m["colour"], m)
                     for m in document["materials"] if m["name"] != AIR_NAME}
        points = {v["slot"]: (v["x"], v["y"]) for v in document["vertices"]}
        recepting = []
        for wall in document["walls"]:
            a, b = points[wall["vertexA"]], points[wall["vertexB"]]
            if wall["recepting"]:
                recepting.append((_channel_of(wall["channel"]), a, b, wall))
            else:
                room.add_wall(a, b, materials[wall["material"]], wall["transparent"])
        for channel, a, b, wall in sorted(recepting, key=lambda r: r[0]):
            dx, dy = b[0] - a[0], b[1] - a[1]
            room.add_microphone(Microphone(((a[0] + b[0]) / 2, (a[1] + b[1]) / 2), wall["pattern"].lower(),
                                           math.atan2(-dx, dy), math.hypot(dx, dy), wall["mix"], (a, b)))
        for emitter in document["emitters"]:
            room.add_source(Source(points[emitter["vertex"]], emitter["angle"], emitter["cone"], emitter["power"],
                                   None if emitter["useGlobalRays"] else emitter["rayCount"], emitter["randomEmit"]))
        return room


def load(path: str) -> Room:
    """Reads a design: a .kvd design file, or its JSON form (told by the .json extension)."""
    record = _engine.load_design(str(path), str(path).lower().endswith(".json"))
    return Room.from_json(json.loads(_engine.design_to_json(record)))


def save(room: Room, path: str) -> None:
    """Writes `room` as a .kvd design file, or as its JSON form when `path` ends in .json."""
    _engine.save_design(str(path), room.record(), str(path).lower().endswith(".json"))


def analyze(ir: np.ndarray, fs: float) -> List[Dict[str, Any]]:
    """ISO 3382-1 parameters of an impulse (frames, or (channels, frames)) sampled at `fs` Hz: per channel its
    direct-to-reverberant ratio and, per octave band and broadband, EDT, T20 and T30 (seconds, NaN when the
    decay does not allow them, with their status), C50 and C80 (dB), D50 and the centre time Ts (seconds)."""
    samples = np.asarray(ir, dtype=np.float64)
    if samples.ndim == 1:
        samples = samples[np.newaxis, :]
    return _engine.analyze(samples, float(fs))
