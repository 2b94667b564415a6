#!/usr/bin/env bash
# Installs the libraries alone into a temporary prefix, builds the consumer project and the
# README's example program against them (with find_package(duvo), and the example also with
# pkg-config), and runs both; then installs everything and checks the tools' run path.
set -euo pipefail
build=$1
source=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
example="$source/examples/read_rows.cpp"
fixture="$source/pkg_spreadsheet/testdata/xlsxwriter-dates.xlsx"

# The README shows the example program as it is.
python3 - "$source/README.md" "$example" <<'PY'
import sys
readme, example = open(sys.argv[1]).read(), open(sys.argv[2]).read()
sys.exit(0 if example in readme else "README.md does not hold examples/read_rows.cpp as it is")
PY

cmake --install "$build" --prefix "$work/libs" --component libraries >/dev/null
test ! -e "$work/libs/bin/sheetcat" || { echo "the libraries component brought the tools"; exit 1; }
cmake -S "$source/tests/consumer" -B "$work/build" -DCMAKE_PREFIX_PATH="$work/libs" \
  -DDUVO_EXAMPLE="$example" >/dev/null
cmake --build "$work/build" >/dev/null
out=$("$work/build/consumer" "$source/examples/DUVO DC POS winkelmateriaal wk 19-20 Qel en Umo 2022.xlsx")
echo "$out"
[ "$out" = "DUVO DC POS winkelmateriaal wk 19-20 Qel en Umo 2022.xlsx: Week 19-20 Qel en Umo (LocalService.spreadsheet)" ]

expected="sheet: Datums
sheet: Tweede
1: iso nl lang us dag
2: [date] 2025-06-28 [date] 2025-06-28 [date] 2025-06-28 [date] 2025-06-28 [date] 2025-06-28"
out=$("$work/build/read_rows" "$fixture")
echo "$out"
[ "$(echo "$out" | sed -n 2,5p)" = "$expected" ]
status=0; "$work/build/read_rows" "$work/missing.xlsx" 2>/dev/null || status=$?
[ "$status" = 3 ]

# The same example through pkg-config.
export PKG_CONFIG_PATH="$work/libs/lib/pkgconfig:$work/libs/lib64/pkgconfig:$work/libs/lib/x86_64-linux-gnu/pkgconfig"
pkg-config --modversion duvo-spreadsheet
g++ -std=c++20 "$example" -o "$work/read_rows_pc" $(pkg-config --cflags --libs --static duvo-spreadsheet)
# (A program linked by hand finds a shared build's libraries in a custom prefix as any would.)
[ "$(LD_LIBRARY_PATH="$(pkg-config --variable=libdir duvo-spreadsheet)" "$work/read_rows_pc" "$fixture" | sed -n 2,5p)" = "$expected" ]

# Everything: the tools, found where their libraries are installed.
cmake --install "$build" --prefix "$work/prefix" >/dev/null
test -x "$work/prefix/bin/sheetcat" && test -x "$work/prefix/bin/duvo-pack"
"$work/prefix/bin/duvo-pack" --version
"$work/prefix/bin/sheetcat" --version
# A shared build's tools find its libraries in the prefix (a static build has none to find).
if ls "$work/prefix"/lib*/libduvo_spreadsheet.so* >/dev/null 2>&1; then
  readelf -d "$work/prefix/bin/sheetcat" | grep -q 'R.*PATH.*\$ORIGIN/../lib'
  env -u LD_LIBRARY_PATH "$work/prefix/bin/sheetcat" "$fixture" >/dev/null
fi
