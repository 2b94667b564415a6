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

# The README shows the example programs as they are.
python3 - "$source/README.md" "$source"/examples/{read_rows,pull_rows,csv_rows}.cpp <<'PY'
import sys
readme = open(sys.argv[1]).read()
for path in sys.argv[2:]:
    if open(path).read() not in readme:
        sys.exit("README.md does not hold %s as it is" % path)
PY

cmake --install "$build" --prefix "$work/libs" --component libraries >/dev/null
test ! -e "$work/libs/bin/sheetcat" || { echo "the libraries component brought the tools"; exit 1; }
# Every installed header compiles on its own, as C++17 and as C++20: nothing it needs is left
# out of the installation, and nothing of C++20 is asked of a program.
find "$work/libs/include/duvo" -name '*.h' | sort >"$work/headers"
test "$(wc -l <"$work/headers")" -gt 20
if grep -E '/(impl|import)/|decoder/detail/|sheet_builder\.h|text_encoding\.h' "$work/headers"; then
  echo "internal headers were installed"; exit 1
fi
for standard in c++17 c++20; do
  xargs -P "$(getconf _NPROCESSORS_ONLN)" -I{} sh -c \
    "echo '#include \"{}\"' | g++ -std=$standard -Wall -Wextra -Werror -fsyntax-only -x c++ -I'$work/libs/include/duvo' - || { echo '{} does not compile alone as $standard'; exit 255; }" \
    <"$work/headers"
done

cmake -S "$source/tests/consumer" -B "$work/build" -DCMAKE_PREFIX_PATH="$work/libs" \
  -DDUVO_EXAMPLES="$source/examples" >/dev/null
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

# Pulling rows, and csv read with options.
out=$("$work/build/pull_rows" "$fixture" Datums B)
echo "$out"
[ "$(echo "$out" | sed -n 1,2p)" = "B1 = nl
B2 = 2025-06-28 (a date or time)" ]
printf 'naam;maat\nTV;5" scherm\nLi\xe8ge;\xc3\xa9\xc3\xa9n\n' >"$work/export.csv"
out=$("$work/build/csv_rows" "$work/export.csv" 2>"$work/warnings")
echo "$out"
[ "$out" = "1: [naam] [maat]
2: [TV] [5\" scherm]
3: [Liège] [één]" ]
grep -q "^warning: line 3 of '.*export.csv' is not UTF-8: read as Windows-1252$" "$work/warnings"

# The same example through pkg-config.
export PKG_CONFIG_PATH="$work/libs/lib/pkgconfig:$work/libs/lib64/pkgconfig:$work/libs/lib/x86_64-linux-gnu/pkgconfig"
pkg-config --modversion duvo-spreadsheet
g++ -std=c++17 "$example" -o "$work/read_rows_pc" $(pkg-config --cflags --libs --static duvo-spreadsheet)
# (A program linked by hand finds a shared build's libraries in a custom prefix as any would.)
[ "$(LD_LIBRARY_PATH="$(pkg-config --variable=libdir duvo-spreadsheet)" "$work/read_rows_pc" "$fixture" | sed -n 2,5p)" = "$expected" ]

# The spreadsheet library alone, as an import service ships it: a shared build without the
# local-services library, installed with its licence and no trace of the other library; a
# program links with `pkg-config --libs` (no --static, no flags of the library's private
# dependencies) or with find_package(duvo), which asks for none of them.
cmake -S "$source" -B "$work/shared-build" -DBUILD_SHARED_LIBS=ON -DDUVO_BUILD_LOCAL_SERVICES=OFF \
  -DDUVO_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$work/shared-build" -j"$(getconf _NPROCESSORS_ONLN)" >/dev/null
cmake --install "$work/shared-build" --prefix "$work/shared" >/dev/null
shared="$work/shared"
test -f "$shared/share/doc/duvo/LICENSE"
if find "$shared" | grep -E 'local_services|local-services|/bin/'; then
  echo "the spreadsheet library alone installed more than itself and core"; exit 1
fi
export PKG_CONFIG_PATH="$shared/lib/pkgconfig:$shared/lib64/pkgconfig:$shared/lib/x86_64-linux-gnu/pkgconfig"
cflags=$(pkg-config --cflags duvo-spreadsheet)
case "$cflags" in *-D*) echo "pkg-config hands on private flags: $cflags"; exit 1 ;; esac
sh -c 'g++ -std=c++17 "$1" -o "$2" $(pkg-config --cflags --libs duvo-spreadsheet)' _ "$example" "$work/read_rows_shared"
libdir=$(dirname "$(ls "$shared"/lib*/libduvo_spreadsheet.so | head -1)")
# The library shows its own names only: no fmt, spdlog or pugixml code a program could bind to.
if nm -DC --defined-only "$libdir/libduvo_spreadsheet.so" | grep -E ' [TWVDBR] (fmt|spdlog|pugi)::'; then
  echo "the shared library exports its dependencies' symbols"; exit 1
fi
# Nor its own helpers: only what the public headers mark for export: no name of duvo::detail,
# none that takes or gives one, no private step of a class (a member led by an underscore).
if nm -DC --defined-only "$libdir/libduvo_spreadsheet.so" | cut -d' ' -f3- | sed 's/std::__cxx11::/std::/g' |
   grep -E 'duvo::detail::|::_[a-z]'; then
  echo "the shared library exports its internals"; exit 1
fi
# Its headers name none of its private dependencies and no internal type; of the core's
# platform only the reading seam comes with it.
if grep -rlE 'spdlog|pugi::|zip_t|mbedtls|detail::' "$shared/include"; then
  echo "an installed header of the spreadsheet library shows its insides"; exit 1
fi
if find "$shared/include/duvo/pkg_core/platform" -name '*.h' ! -name files.h ! -name stop.h | grep .; then
  echo "the spreadsheet library alone installed more of the core's platform than its reading seam and stop"; exit 1
fi
[ "$(LD_LIBRARY_PATH="$libdir" "$work/read_rows_shared" "$fixture" | sed -n 2,5p)" = "$expected" ]
if grep -q find_dependency "$libdir/cmake/duvo/duvoConfig.cmake" &&
   ! grep -q 'if(NOT TRUE)' "$libdir/cmake/duvo/duvoConfig.cmake"; then
  echo "a shared build's package asks for its private dependencies"; exit 1
fi
cmake -S "$source/tests/consumer" -B "$work/shared-consumer" -DCMAKE_PREFIX_PATH="$shared" \
  -DDUVO_EXAMPLES="$source/examples" >/dev/null
cmake --build "$work/shared-consumer" --target read_rows >/dev/null
[ "$(LD_LIBRARY_PATH="$libdir" "$work/shared-consumer/read_rows" "$fixture" | sed -n 2,5p)" = "$expected" ]
unset PKG_CONFIG_PATH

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
