#!/usr/bin/env bash
# Sets up the machine, builds Kelvara and renders the example designs into out/.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
# The same build folder and options as scripts/test.sh's Release build, so that either script, and the README's
# Building commands after it, reuse build/ without reconfiguring; only the program and its library are built.
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DKV_WERROR=ON -DKV_BUILD_TESTS=ON -DKV_BUILD_BENCH=ON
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
