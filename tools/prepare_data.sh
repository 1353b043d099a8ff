#!/usr/bin/env bash
# Fetches and converts the data the program and its tests use (models, dictionaries, icons):
# runs every tools/setup.d/*.sh with the build folder as its argument. Each step is cached.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
mkdir -p "$root/.deps"
for step in "$root"/tools/setup.d/*.sh; do
  [ -e "$step" ] || continue
  echo "== $(basename "$step")"
  bash "$step" "$root/$build"
done
