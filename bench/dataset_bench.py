#!/usr/bin/env python3
"""Rooms per second of a dataset recipe: rendered as Dask tasks on 1 and on 2 local workers, and one room after
another through the command line (JSON -> kelvara import -> kelvara render -> read the WAV), the way scripts
did before the package. Cluster start-up is left out of the Dask figures, as a long run pays it once.

    PYTHONPATH=build/python python3 bench/dataset_bench.py [--n 200] [--recipe examples/dataset-recipe.json]
"""
import argparse
import importlib
import json
import os
import subprocess
import sys
import tempfile
import time

from distributed import Client

from kelvara import datasets


def subprocess_loop(recipe, n, kelvara, folder):
    """The rooms one after another through the command line, each render on every core, with the report and
    analysis that the dataset's table holds."""
    start = time.perf_counter()
    for index in range(n):
        room, _ = datasets.draw_room(recipe, index)
        design = os.path.join(folder, f"room-{index}")
        with open(design + ".json", "w", encoding="utf-8") as f:
            json.dump(room.to_json(), f)
        subprocess.run([kelvara, "import", design + ".json", design + ".kvd"], check=True)
        subprocess.run([kelvara, "render", design + ".kvd", design + ".wav", "--quiet", "--engine", recipe["engine"],
                        "--report", design + ".report.json", "--analyze"], check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        with open(design + ".wav", "rb") as f, open(design + ".report.json", "rb") as report:
            f.read()
            json.load(report)
    return n / (time.perf_counter() - start)


def dask_rate(recipe, n, workers, folder):
    with datasets.local_cluster(workers) as cluster, Client(cluster) as client:
        client.run(importlib.import_module, "kelvara.datasets")  # the workers' start-up, paid once per run
        start = time.perf_counter()
        datasets.generate(recipe, n, folder, client=client, progress=False)
        return n / (time.perf_counter() - start)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--n", type=int, default=200, help="rooms per measurement")
    parser.add_argument("--recipe", default="examples/dataset-recipe.json")
    parser.add_argument("--kelvara", default="build/bin/kelvara", help="the command line for the subprocess loop")
    arguments = parser.parse_args()
    recipe = datasets.read_recipe(arguments.recipe)
    with tempfile.TemporaryDirectory() as folder:
        rates = {
            "subprocess loop": subprocess_loop(recipe, arguments.n, arguments.kelvara, folder),
            "dask, 1 worker": dask_rate(recipe, arguments.n, 1, os.path.join(folder, "one")),
            "dask, 2 workers": dask_rate(recipe, arguments.n, 2, os.path.join(folder, "two")),
        }
    print(f"{arguments.n} rooms of {arguments.recipe}; load average {os.getloadavg()[0]:.2f} at the end")
    for name, rate in rates.items():
        print(f"  {name:16s} {rate:7.2f} rooms/s")
    print(f"  2 workers over the subprocess loop: {rates['dask, 2 workers'] / rates['subprocess loop']:.2f}x; "
          f"over 1 worker: {rates['dask, 2 workers'] / rates['dask, 1 worker']:.2f}x")
    return 0


if __name__ == "__main__":
    sys.exit(main())
