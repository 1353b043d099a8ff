#!/usr/bin/env bash
# Regenerates core/text/zhconv/{ST,TS}Characters.txt from Debian's OpenCC data (package opencc).
# The committed files are what the program embeds; run this only to take a newer release.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
command -v opencc_dict >/dev/null || { apt-get install -y -q opencc; }
for t in STCharacters TSCharacters; do
  opencc_dict -i "/usr/share/opencc/$t.ocd2" -o "$root/core/text/zhconv/$t.txt" -f ocd2 -t text
done
