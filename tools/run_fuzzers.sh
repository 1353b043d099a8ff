#!/usr/bin/env bash
# Runs every built *_fuzz program for a bounded time from its seed corpus; fails on a crash.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$root/$1
seconds=${2:-40}
shopt -s nullglob
for fuzz in $(find "$dir" -type f -name '*_fuzz' -perm -u+x | sort); do
  name=$(basename "$fuzz")
  corpus=$dir/corpus/$name
  mkdir -p "$corpus"
  seeds=()
  [ -d "$root/tests/corpus/$name" ] && seeds=("$root/tests/corpus/$name")
  echo "== fuzz $name for ${seconds}s"
  "$fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -print_final_stats=0 \
    "$corpus" "${seeds[@]}" 2>"$dir/$name.log" || { tail -60 "$dir/$name.log"; exit 1; }
  tail -1 "$dir/$name.log"
done
