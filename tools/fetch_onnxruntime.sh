#!/usr/bin/env bash
# Installs onnxruntime (npm onnxruntime-node, without its install scripts) under .deps/onnxruntime
# for the benchmark and the reference-output tool; neither the program nor its tests need it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
version=1.31.1
dest=$root/.deps/onnxruntime
lib=$dest/node_modules/onnxruntime-node/bin/napi-v6/linux/x64/libonnxruntime.so.1
if [ -f "$dest/version" ] && [ "$(cat "$dest/version")" = "$version" ] && [ -f "$lib" ]; then
  exit 0
fi
mkdir -p "$dest"
npm install --silent --ignore-scripts --no-save --no-package-lock --prefix "$dest" "onnxruntime-node@$version"
echo "$version" > "$dest/version"
echo "$lib"
