#!/usr/bin/env bash
# Installs every dependency, builds the program and starts it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash tools/install_deps.sh
bash tools/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo
bash tools/prepare_data.sh build
if [ -x build/app/quillsnap ]; then
  exec build/app/quillsnap
fi
# Until the shell exists, the layers' demonstration programs stand in for it.
echo "the shell is not built yet: running the core tests instead"
exec build/core/core_tests
