#!/usr/bin/env bash
# Fails when a tracked C or C++ file differs from the root .clang-format.
set -euo pipefail
cd "$(dirname "$0")/.."
# Many files per clang-format: one process per file takes minutes on a small loaded machine.
# Each difference is reported as "<file>:<line>:<col>: error: ...".
out=$(git ls-files -z '*.cpp' '*.h' '*.c' | xargs -0 -n 64 -P "$(nproc)" clang-format --dry-run -Werror 2>&1 || true)
mapfile -t bad < <(grep -oE '^[^:[:space:]]+:[0-9]+:[0-9]+: error' <<<"$out" | cut -d: -f1 | sort -u)
if ((${#bad[@]})); then
  echo "these files differ from .clang-format (run clang-format -i on them):" >&2
  printf '  %s\n' "${bad[@]}" >&2
  exit 1
fi
if [ -n "$out" ]; then
  echo "$out" >&2
  echo "clang-format failed" >&2
  exit 1
fi
echo "format: every file matches .clang-format"
