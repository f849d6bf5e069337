"""Kelvara for Python: rooms from floor plans rendered into reverberation impulse responses, their ISO 3382-1
analysis, and datasets of many random rooms rendered on a Dask cluster (kelvara.datasets).

    import kelvara
    wall = kelvara.Material.from_absorption([0.1, 0.15, 0.2, 0.25, 0.3, 0.35], scattering=0.3)
    room = kelvara.Room.from_polygon([(0, 0), (6, 0), (6, 4), (0, 4)], material=wall, globalRays=5000)
    room.add_source(kelvara.Source((1.5, 2.0)))
    room.add_microphone(kelvara.Microphone((4.5, 2.5), "cardioid", direction=3.14))
    impulse = room.render(engine="accurate", sample_rate=48000, seed=7)
    t30 = kelvara.analyze(impulse.samples, impulse.sample_rate)[0]["broadband"]["t30"]["seconds"]
"""
from ._engine import AnalysisError, EngineError, interface_version
from .room import PATTERNS, Impulse, Material, Microphone, Room, Source, Wall, analyze, load, save

__all__ = ["AnalysisError", "EngineError", "Impulse", "Material", "Microphone", "PATTERNS", "Room", "Source", "Wall",
           "analyze", "interface_version", "load", "save"]
