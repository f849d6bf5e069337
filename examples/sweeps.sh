#!/usr/bin/env bash
# Two sweeps made with the command line alone, as a starting point for scripts of your own:
#   - the concert hall's Stage group at five ray seeds (how much does the random draw change the reverb?);
#   - the small room with its plaster at five sustains (how does the wall's reflectivity set the decay?).
# Each render writes its impulse, a JSON report beside it, and prints T30 and C80 of every channel.
#
#   examples/sweeps.sh [OUTPUT_FOLDER]          (default out/sweeps; KELVARA names the program to use)
set -euo pipefail
cd "$(dirname "$0")/.."

kelvara="${KELVARA:-build/bin/kelvara}"
out="${1:-out/sweeps}"
mkdir -p "$out"

echo "== Concert hall, Stage group, by ray seed"
for seed in 1 2 3 4 5; do
  "$kelvara" render examples/concert-hall.kvd "$out/hall-seed$seed.wav" --group Stage --seed "$seed" \
    --dither-seed 1 --report "$out/hall-seed$seed.json" --analyze --quiet
done

echo "== Small room, by the sustain of its plaster"
for sustain in 0.80 0.85 0.90 0.95 0.99; do
  "$kelvara" render examples/small-room.kvd "$out/room-plaster$sustain.wav" \
    --set "materials.Furnished plaster wall (tuned).sustain=$sustain" --dither-seed 1 --report "$out/room-plaster$sustain.json" \
    --analyze --quiet
done
