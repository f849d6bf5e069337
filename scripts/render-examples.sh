#!/usr/bin/env bash
# Sets up the machine, builds Kelvara and renders the example designs into out/.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
# Only what rendering needs: the program and its library, no tests or benchmarks.
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DKV_BUILD_TESTS=OFF -DKV_BUILD_BENCH=OFF
cmake --build build -j"${KV_JOBS:-2}" --target kelvara

# Each example with the room scale it was drawn for (metres per drawing unit).
mkdir -p out
while read -r name scale; do
  build/bin/kelvara render "examples/$name.kvd" "out/$name.wav" --scale "$scale"
done <<'LIST'
small-room 1.25
concert-hall 6.5
surround-4ch 3.75
LIST
echo "Impulse files:"
ls -l out/*.wav
