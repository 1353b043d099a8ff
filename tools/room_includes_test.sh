#!/usr/bin/env bash
# tools/room_includes.sh on small trees: each case adds one file to a tree that keeps the order
# and says whether the checker must fail, and on which line.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A tree that keeps every rule: each layer and wing calls one it may. Made once; each case works
# on a copy (processes are dear on a loaded machine).
tree=$work/tree
mkdir -p "$tree/tools" "$tree"/core/{base,text,net,store,dict,testing} "$tree"/{ncnn,ppocr,platform} \
  "$tree"/toolkit/view "$tree"/app/{shell,program} "$tree"/bench
cp "$src/tools/room_includes.sh" "$tree/tools/"
put() { printf '#include "%s"\n' "$2" >"$tree/$1"; }
put core/base/error.cpp core/base/error.h
put core/text/tokens.cpp core/base/utf8.h
put core/net/http_client.cpp core/text/redact.h
put core/store/vocab.cpp core/text/cloze.h
put core/dict/dict_download.cpp core/net/http_client.h
put core/testing/test_http_server.h core/net/http_client.h
put ncnn/net.cpp ncnn/mat.h
put ppocr/engine.cpp core/base/error.h
put platform/system.cpp ppocr/engine.h
put toolkit/view/frame.cpp core/base/utf8.h
put app/shell/run.cpp app/ui/style.h
put app/program/windows.cpp app/popup/popup.h
put app/shell/requests_test.cpp app/popup/popup.h
put tools/ocr_reference_main.cpp ncnn/testdata/ocr_inputs.h
put bench/popup_bench.cpp app/popup/popup.h

# file | included header | arguments | expected status | expected line ("" for none)
cases=(
  "||--|0|include breaches: 0"
  "core/base/log.cpp|core/text/tokens.h|--|1|core/base/log.cpp -> core/text/tokens.h (core/base may not call core/text)"
  "core/net/llm_client.cpp|core/store/cache.h|--|1|core/net/llm_client.cpp -> core/store/cache.h (core/net may not call core/store)"
  "core/store/cache.cpp|core/dict/dict_file.h|--|1|core/store/cache.cpp -> core/dict/dict_file.h (core/store may not call core/dict)"
  "core/text/cloze_test.cpp|core/dict/dict_key.h|--|1|core/text/cloze_test.cpp -> core/dict/dict_key.h (core/text may not call core/dict)"
  "core/dict/dict_file.cpp|core/net/http_client.h|--|0|include breaches: 0"
  "core/text/tokens_test.cpp|core/testing/test_dir.h|--|0|include breaches: 0"
  "core/loose.cpp|core/base/utf8.h|--|1|core/loose.cpp lies in no wing of core/"
  "core/base/x11.cpp|platform/system.h|--|1|core/base/x11.cpp -> platform/system.h (core may not call platform)"
  "ncnn/mat.cpp|core/base/error.h|--|1|ncnn/mat.cpp -> core/base/error.h (ncnn may not call core)"
  "ppocr/crop.cpp|platform/system.h|--|1|ppocr/crop.cpp -> platform/system.h (ppocr may not call platform)"
  "platform/screen/dpi.cpp|toolkit/gtk/dpi.h|--|1|platform/screen/dpi.cpp -> toolkit/gtk/dpi.h (platform may not call toolkit)"
  "toolkit/gtk/gtk_host.cpp|platform/system.h|--|1|toolkit/gtk/gtk_host.cpp -> platform/system.h (toolkit may not call platform)"
  "tools/dict_package.cpp|app/shell/paths.h|--|1|tools/dict_package.cpp -> app/shell/paths.h (tools may not call app)"
  "app/ui/style.cpp|app/shell/quillsnap.h|--|1|app/ui/style.cpp -> app/shell/quillsnap.h (room 0 may not call room 1)"
  "app/popup/popup.cpp|app/program/windows.h|--|1|app/popup/popup.cpp -> app/program/windows.h (room 2 may not call room 3)"
  "app/testing/harness.cpp|app/program/windows.h|--|0|include breaches: 0"
  "||--tests|1|app/shell/requests_test.cpp -> app/popup/popup.h (room 1 may not call room 2)"
)
failed=0
i=0
for c in "${cases[@]}"; do
  IFS='|' read -r file inc args want line <<<"$c"
  i=$((i + 1))
  t=$work/case$i
  cp -r "$tree" "$t"
  if [ -n "$file" ]; then
    mkdir -p "$(dirname "$t/$file")"
    printf '#include <string>\n\n#include "%s"\n' "$inc" >"$t/$file"
  fi
  [ "$args" = -- ] && args=
  status=0
  out=$(bash "$t/tools/room_includes.sh" $args 2>&1) || status=$?
  if [ "$status" != "$want" ] || ! grep -qxF -- "$line" <<<"$out"; then
    echo "case $i (${file:-the tree} ${args}): status $status, want $want and the line: $line" >&2
    echo "$out" | sed 's/^/  /' >&2
    failed=1
  fi
done
# The tree itself keeps the order.
bash "$src/tools/room_includes.sh" >/dev/null || { echo "the tree breaks the include order" >&2; failed=1; }
exit $failed
