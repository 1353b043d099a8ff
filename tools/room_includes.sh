#!/usr/bin/env bash
# Fails on an include against the tree's order, listing each one:
# - layers: each calls only those of the README's layout table ("may call");
# - the wings of core/, lowest first: base (no other wing), text (base), net and store (base and
#   text, not each other), dict (base, text, net); core/testing/ is for tests and may call every
#   wing; a source file of core/ lies in a wing;
# - the rooms of app/, lowest first: 0 the shared look (app/ui/), 1 the shell (app/shell/),
#   2 the windows (popup, region, settings, vocab, update, write assistant, welcome, tray,
#   reports, diagnostics, self-test, notices), 3 the composition root (app/program/,
#   app/main.cpp); the harness (app/testing/) is for tests only and has no room.
# Test and fuzz files count for the layers and wings; for the rooms only with --tests.
# Usage: bash tools/room_includes.sh [--tests]
set -euo pipefail
cd "$(dirname "$0")/.."
tests=0
[ "${1:-}" = "--tests" ] && tests=1
layers=(core ncnn ppocr platform toolkit app tools bench)
unplaced=$(find core -maxdepth 1 -type f \( -name '*.cpp' -o -name '*.h' \) | sort)
[ -z "$unplaced" ] || sed 's/$/ lies in no wing of core\//' <<<"$unplaced"
status=0
grep -rHE '^#include "[a-z0-9_]+/' --include='*.cpp' --include='*.h' "${layers[@]}" | sort |
  awk -v tests=$tests '
    BEGIN {
      # layer -> the layers it may call
      may["core"] = ""; may["ncnn"] = ""; may["ppocr"] = "core"; may["platform"] = "core ppocr"
      may["toolkit"] = "core"; may["app"] = "core ncnn ppocr platform toolkit"; may["tools"] = "core ncnn"
      may["bench"] = "core ncnn ppocr platform toolkit app tools"
      # core wing -> the wings it may call
      wing["base"] = ""; wing["text"] = "base"; wing["net"] = "base text"; wing["store"] = "base text"
      wing["dict"] = "base text net"; wing["testing"] = "*"
    }
    function allowed(list, x,   n, a, i) {
      if (list == "*") return 1
      n = split(list, a, " ")
      for (i = 1; i <= n; i++) if (a[i] == x) return 1
      return 0
    }
    function room(path) {
      if (path ~ /^app\/ui\//) return 0
      if (path ~ /^app\/shell\//) return 1
      if (path ~ /^app\/program\// || path == "app/main.cpp") return 3
      if (path ~ /^app\/testing\//) return -1
      if (path ~ /^app\//) return 2
      return -1
    }
    function breach(file, inc, why) { print file " -> " inc " (" why ")"; n++ }
    {
      file = $0; sub(/:.*/, "", file)
      inc = $0; sub(/^[^:]*:#include "/, "", inc); sub(/".*/, "", inc)
      split(file, f, "/"); split(inc, t, "/")
      if (!(t[1] in may)) next
      if (t[1] != f[1]) {
        if (!allowed(may[f[1]], t[1])) breach(file, inc, f[1] " may not call " t[1])
        next
      }
      if (f[1] == "core") {
        if ((f[2] in wing) && (t[2] in wing) && t[2] != f[2] && t[2] != "testing" && !allowed(wing[f[2]], t[2]))
          breach(file, inc, "core/" f[2] " may not call core/" t[2])
        next
      }
      if (f[1] == "app") {
        if (!tests && file ~ /_test\.(cpp|h)$/) next
        from = room(file); to = room(inc)
        if (from >= 0 && to > from) breach(file, inc, "room " from " may not call room " to)
      }
    }
    END {
      print "include breaches: " n + 0
      exit n > 0
    }' || status=1
[ -z "$unplaced" ] || status=1
exit $status
