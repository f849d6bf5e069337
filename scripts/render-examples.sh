#!/usr/bin/env bash
# Sets up the machine, builds Kelvara and renders the example designs into out/.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"${KV_JOBS:-2}"

mkdir -p out
for design in examples/*.kvd; do
  name=$(basename "$design" .kvd)
  build/bin/kelvara "$design" "out/$name.wav" 1
done
echo "Impulse files:"
ls -l out/*.wav
