#!/usr/bin/env bash
# Runs every built *_fuzz program for a bounded time from its seed corpus, as many at once as
# there are cores; fails on a crash and shows that target's log.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$root/$1
jobs=$(nproc)
# The default gives each target jobs * 30 / 8 seconds (30 s on eight cores), kept between 10 and
# 30 s, so that the whole run takes about as long on a small machine.
clamp() { local v=$1 lo=$2 hi=$3; ((v < lo)) && v=$lo; ((v > hi)) && v=$hi; echo "$v"; }
seconds=${2:-$(clamp $((jobs * 30 / 8)) 10 30)}
mapfile -t targets < <(find "$dir" -type f -name '*_fuzz' -perm -u+x | sort)
run_one() {
  local fuzz=$1 name corpus
  name=$(basename "$fuzz")
  corpus=$dir/corpus/$name
  mkdir -p "$corpus"
  local seeds=()
  [ -d "$root/tests/corpus/$name" ] && seeds=("$root/tests/corpus/$name")
  if "$fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 \
    "$corpus" "${seeds[@]}" 2>"$dir/$name.log"; then
    echo "== fuzz $name ${seconds}s: $(tail -1 "$dir/$name.log")"
  else
    echo "== fuzz $name FAILED" >&2
    tail -60 "$dir/$name.log" >&2
    return 1
  fi
}
export -f run_one
export dir root seconds
printf '%s\n' "${targets[@]}" | xargs -r -P "$jobs" -I{} bash -c 'run_one "$1"' _ {}
