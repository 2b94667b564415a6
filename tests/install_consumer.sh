#!/usr/bin/env bash
# Installs the build into a temporary prefix, builds the consumer project against it with
# find_package(duvo), and runs it on the example workbook.
set -euo pipefail
build=$1
source=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" >/dev/null
cmake -S "$source/tests/consumer" -B "$work/build" -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/build" >/dev/null
out=$("$work/build/consumer" "$source/examples/DUVO DC POS winkelmateriaal wk 19-20 Qel en Umo 2022.xlsx")
echo "$out"
[ "$out" = "DUVO DC POS winkelmateriaal wk 19-20 Qel en Umo 2022.xlsx: Week 19-20 Qel en Umo (LocalService.spreadsheet)" ]
test -x "$work/prefix/bin/sheetcat" && test -x "$work/prefix/bin/duvo-pack"
"$work/prefix/bin/duvo-pack" --version
