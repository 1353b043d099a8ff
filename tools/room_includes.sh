#!/usr/bin/env bash
# Lists the includes inside app/ that run from a lower room to a higher one, and counts them.
# Rooms, lowest first: 0 the shared look (app/ui/), 1 the shell (app/shell/), 2 the windows
# (popup, region, settings, vocab, update, write assistant, welcome, tray, reports, diagnostics,
# self-test, notices), 3 the composition root (app/program/, app/main.cpp). The harness
# (app/testing/) is for tests only and has no room. Usage: bash tools/room_includes.sh [--tests]
# (with --tests, test files count too).
set -euo pipefail
cd "$(dirname "$0")/.."
room() {
  case "$1" in
    app/ui/*) echo 0 ;;
    app/shell/*) echo 1 ;;
    app/program/* | app/main.cpp) echo 3 ;;
    app/testing/*) echo - ;;
    app/*) echo 2 ;;
    *) echo - ;;
  esac
}
tests=0
[ "${1:-}" = "--tests" ] && tests=1
n=0
while IFS= read -r file; do
  if [ $tests = 0 ] && [[ "$file" == *_test.cpp || "$file" == *_test.h ]]; then continue; fi
  from=$(room "$file")
  [ "$from" = - ] && continue
  while IFS= read -r inc; do
    to=$(room "$inc")
    [ "$to" = - ] && continue
    if ((to > from)); then
      echo "$file -> $inc"
      n=$((n + 1))
    fi
  done < <(sed -n 's/^#include "\(app\/[^"]*\)".*/\1/p' "$file")
done < <(find app -name '*.cpp' -o -name '*.h' | sort)
echo "upward includes: $n"
