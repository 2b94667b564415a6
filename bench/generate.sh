#!/usr/bin/env bash
# Makes the benchmark workbooks in bench/data (kept out of git): 20 columns of realistic
# shape (repeating product names with accents, integers, reals, dates with a date format,
# some solid fills; column A "pakket", "inhoud", "skip" or nothing), written by xlsxwriter, and
# the same opened and saved by LibreOffice as ods and xlsx; plus csv.
# Usage: bench/generate.sh [ROWS...]   (default: 10000 200000)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$here/data"
rows=("$@")
[ ${#rows[@]} -gt 0 ] || rows=(10000 200000)
for n in "${rows[@]}"; do
  [ -f "$here/data/xlsxwriter-$n.xlsx" ] || /usr/bin/python3 - "$here/data" "$n" <<'PY'
import sys, datetime, random, csv
import xlsxwriter
out, n = sys.argv[1], int(sys.argv[2])
random.seed(n)
names = ["Affiche A2 ‘Zomerfris’", "Poster <A1> & standaard", "Raamsticker crème brûlée", "Schapstrook 2+1",
         "Wobbler ‘Één voor één’", "Vloersticker Ø 60 cm", "Kassastopper ’t zelf", "Banner gevel", "Folder zomer",
         "Prijskaart groot", "Display karton", "Etalagefolie"]
markers = ["pakket", "inhoud", "inhoud", "inhoud", "skip", ""]
wb = xlsxwriter.Workbook(f"{out}/xlsxwriter-{n}.xlsx")
ws = wb.add_worksheet("Planning")
date = wb.add_format({"num_format": "dd/mm/yyyy"})
fill = wb.add_format({"bg_color": "#FFA500", "pattern": 1})
with open(f"{out}/plain-{n}.csv", "w", newline="", encoding="utf-8") as f:
    w = csv.writer(f)
    ws.write_row(0, 0, [f"Kolom {c + 1}" for c in range(20)])
    w.writerow([f"Kolom {c + 1}" for c in range(20)])
    base = datetime.datetime(2022, 5, 9)
    for r in range(1, n + 1):
        m = markers[r % len(markers)]
        vals = [m, f"wk {19 + r % 2}", 100 + r % 40, names[r % len(names)], r * 3, round(r * 0.37, 2),
                None, f"R{r % 6}", f"Pakket {100 + r % 40} – {names[(r * 7) % len(names)]}", f"ART-{r}",
                names[(r * 3) % len(names)], "A2", "papier", r % 7, 1, f"{r % 7}x winkel", "", "gereed",
                round(r % 13 * 0.7, 1), r % 5]
        fmt = fill if m == "pakket" else None
        for c, v in enumerate(vals):
            if c == 6:
                ws.write_datetime(r, c, base + datetime.timedelta(days=r % 30), date)
            elif v is None or v == "":
                continue
            elif c == 0 and fmt:
                ws.write(r, c, v, fmt)
            else:
                ws.write(r, c, v)
        vals[6] = (base + datetime.timedelta(days=r % 30)).strftime("%d-%m-%Y")
        w.writerow(["" if v is None else v for v in vals])
wb.close()
PY
  if [ ! -f "$here/data/libreoffice-$n.ods" ]; then
    work=$(mktemp -d)
    cp "$here/data/xlsxwriter-$n.xlsx" "$work/libreoffice-$n.xlsx"
    (cd "$work" && soffice --headless --convert-to ods "libreoffice-$n.xlsx" >/dev/null 2>&1 &&
      mkdir x && soffice --headless --convert-to xlsx --outdir x "libreoffice-$n.ods" >/dev/null 2>&1)
    cp "$work/libreoffice-$n.ods" "$here/data/"
    cp "$work/x/libreoffice-$n.xlsx" "$here/data/"
    rm -rf "$work"
  fi
done
ls -la "$here/data"
