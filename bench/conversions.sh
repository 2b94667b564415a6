#!/usr/bin/env bash
# A whole duvo-pack run (read, write vorn.html, both copies from one LibreOffice) against what a run cost
# before: two bare LibreOffice conversions of the same vorn.html, one after the other. Paired
# runs in alternating order, warm profiles; prints the median of each side and of the ratio.
# Then the window's presses (bench_window_presses, when built with DUVO_BUILD_BENCH and the
# app): the first, while its kept LibreOffice still starts, and the median of later ones,
# each against the median of the two bare conversions.
# Usage: bench/conversions.sh [PAIRS] [WORKBOOK]   (default 7 and the example; needs the
# build in build/ or $BUILD_DIR)
set -euo pipefail
cd "$(dirname "$0")/.."
pairs=${1:-7}
build=${BUILD_DIR:-build}
pack=$build/app/duvo-pack
book=${2:-"examples/DUVO DC POS winkelmateriaal wk 19-20 Qel en Umo 2022.xlsx"}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/run" "$work/bare"
"$pack" --workbook "$book" --out "$work/bare" --no-convert >/dev/null 2>&1
# Two bare conversions on a profile of their own ("bare" as a run made them before; "settled"
# with LibreOffice's version recorded in the profile, as the service does now, so that its
# graphics render tests do not run at every start).
bare() {
  local profile=${1:-bare}
  for ext in ods xlsx; do
    (cd "$work/bare" && soffice "-env:UserInstallation=file://$work/profile-$profile" --calc --headless \
      --convert-to "$ext" '--infilter="csv:9,,UTF8,"' "$work/bare/vorn.html" >/dev/null 2>&1)
  done
}
whole() { "$pack" --workbook "$book" --out "$work/run" >/dev/null 2>&1; }
seconds() { local s=$EPOCHREALTIME; "$@"; awk -v a="$s" -v b="$EPOCHREALTIME" 'BEGIN { print b - a }'; }
bare; bare settled; whole  # first starts make the profiles
version=$(soffice --version | sed -n 's/^LibreOffice \([0-9]*\.[0-9]*\).*/\1/p')
sed -i "s|</oor:items>|<item oor:path=\"/org.openoffice.Setup/Product\"><prop oor:name=\"ooSetupLastVersion\" oor:op=\"fuse\"><value>$version</value></prop></item></oor:items>|" \
  "$work/profile-settled/user/registrymodifications.xcu"
: >"$work/times"
for ((i = 0; i < pairs; i++)); do
  if ((i % 2)); then w=$(seconds whole); b=$(seconds bare); s=$(seconds bare settled); else s=$(seconds bare settled); b=$(seconds bare); w=$(seconds whole); fi
  echo "$w $b $s" >>"$work/times"
done
python3 - "$work/times" <<'PY'
import statistics, sys
rows = [tuple(map(float, l.split())) for l in open(sys.argv[1])]
w = statistics.median(r[0] for r in rows)
b = statistics.median(r[1] for r in rows)
ratio = statistics.median(r[0] / r[1] for r in rows)
print(f"{len(rows)} pairs: whole run {w:.2f} s, two conversions one after the other {b:.2f} s, "
      f"median ratio {ratio:.2f}")
s = statistics.median(r[2] for r in rows)
print(f"two conversions on a profile with the version recorded {s:.2f} s; whole run {w / s:.2f}x that")
open(sys.argv[1] + ".bare", "w").write(f"{b}\n")
PY
presses=$build/bench/bench_window_presses
if [ -x "$presses" ]; then
  "$presses" "$book" "$pairs" 2>/dev/null | tee "$work/presses" | grep -v "^later"
  python3 - "$work/presses" "$(cat "$work/times.bare")" <<'PY'
import re, sys
text = open(sys.argv[1]).read()
bare = float(sys.argv[2])
first = float(re.search(r"first press ([0-9.]+)", text).group(1))
later = float(re.search(r"later presses ([0-9.]+)", text).group(1))
print(f"window: first press {first / bare:.2f}x, later presses {later / bare:.2f}x two bare conversions")
PY
fi
