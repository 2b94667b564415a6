#!/usr/bin/env bash
# Makes the macOS bundle icon duvo-pakkettenlijst.icns from the icon that the Debian package
# installs (duvo-pakkettenlijst.svg), at the sizes an .icns holds. The .icns is committed; run
# this only after changing the SVG. Needs rsvg-convert (librsvg2-bin) and png2icns (icnsutils).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sizes=(16 32 48 128 256 512)
for size in "${sizes[@]}"; do
  rsvg-convert -w "$size" -h "$size" "$here/duvo-pakkettenlijst.svg" -o "$work/icon_$size.png"
done
files=(); for size in "${sizes[@]}"; do files+=("$work/icon_$size.png"); done
png2icns "$here/duvo-pakkettenlijst.icns" "${files[@]}" >/dev/null
