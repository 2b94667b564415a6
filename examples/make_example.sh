#!/usr/bin/env bash
# Regenerates the example planning workbook: written with xlsxwriter, then opened and saved
# by LibreOffice, as the distribution centre's own files are.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
name="DUVO DC POS winkelmateriaal wk 19-20 Qel en Umo 2022.xlsx"

/usr/bin/python3 - "$work/draft.xlsx" <<'PY'
import sys, random, datetime
import xlsxwriter

random.seed(2022)
wb = xlsxwriter.Workbook(sys.argv[1])
ws = wb.add_worksheet("Planning wk 19-20")
title = wb.add_format({"bold": True, "font_size": 14})
head = wb.add_format({"bold": True, "bg_color": "#FFFF00", "pattern": 1, "border": 1})
package = wb.add_format({"bg_color": "#FFA500", "pattern": 1})
date = wb.add_format({"num_format": "dd/mm/yyyy"})

headers = ["Type", "Week 19-20 Qel en Umo", "Winkelnr", "Winkel", "Regio", "Formule", "Leverdag",
           "Route", "Pakket", "Artikelnr", "Omschrijving", "Formaat", "Materiaal", "Aantal",
           "Per winkel", "Verdeling", "Opmerking", "Status", "Gewicht (kg)", "Colli", "Afdeling"]
ws.write(0, 0, "DUVO DC POS winkelmateriaal week 19-20 2022 – Qel en Umo", title)
ws.write_row(1, 0, headers, head)

stores = ["Amsterdam Centrum", "Rotterdam Zuidplein", "Den Haag Spui", "Utrecht Hoog Catharijne",
          "Eindhoven Piazza", "Groningen Herestraat", "Tilburg Heuvelstraat", "Almere Stad",
          "Breda Ginnekenweg", "Nijmegen Molenstraat", "Enschede Kalanderstraat", "Haarlem Grote Houtstraat",
          "Arnhem Ketelstraat", "Zaandam Gedempte Gracht", "Amersfoort Utrechtsestraat", "Apeldoorn Hoofdstraat",
          "’s-Hertogenbosch Pensmarkt", "Maastricht Grote Staat", "Leiden Haarlemmerstraat", "Dordrecht Sarisgang",
          "Zoetermeer Stadshart", "Zwolle Diezerstraat", "Deventer Lange Bisschopstraat", "Delft Choorstraat",
          "Alkmaar Langestraat", "Heerlen Promenade", "Venlo Vleesstraat", "Leeuwarden Nieuwestad",
          "Hilversum Kerkstraat", "Roosendaal Nieuwe Markt", "Emmen Noorderplein", "Helmond Veestraat",
          "Purmerend Koestraat", "Schiedam Hoogstraat", "Spijkenisse Nieuwstraat", "Gouda Kleiweg",
          "Hoorn Grote Noord", "Vlaardingen Hoogstraat", "Assen Forum", "Bergen op Zoom Zuivelstraat"]
materials = [("Affiche A2 ‘Zomerfris’", "A2", "papier 150 g"),
             ("Poster <A1> & standaard", "A1", "polyester"),
             ("Raamsticker ‘Nieuw: crème brûlée’", "30×40 cm", "vinyl"),
             ("Schapstrook actie 2+1 gratis", "100×4 cm", "karton"),
             ("Wobbler ‘Één voor één’", "10 cm", "PET"),
             ("Vloersticker looproute", "Ø 60 cm", "antislip"),
             ("Kassastopper ‘Proef ’t zelf’", "40×10 cm", "karton"),
             ("Banner gevel ‘Seizoensstart’", "300×80 cm", "mesh")]
regions = ["Noord", "Oost", "Zuid", "West", "Midden"]
formulas = ["Qel", "Umo"]

r = 2
for i, store in enumerate(stores):
    nr = 101 + i
    region = regions[i % len(regions)]
    formula = formulas[i % 2]
    if i % 9 == 4:
        ws.write_row(r, 0, ["skip", "wk 19", nr, store, region, formula, "dinsdag", f"R{i % 6 + 1}",
                            f"Pakket {nr} – vervallen", "", "winkel gesloten wegens verbouwing"])
        r += 1
        continue
    day = datetime.datetime(2022, 5, 9) + datetime.timedelta(days=i % 10)
    ws.write_row(r, 0, ["pakket", "wk 19-20", nr, store, region, formula], package)
    ws.write_datetime(r, 6, day, date)
    ws.write_row(r, 7, [f"R{i % 6 + 1}", f"Pakket {nr} – {store}", f"PK-{nr}", "", "doos", "karton",
                        "", "", "", "", "gereed", round(random.uniform(1.5, 9.5), 1), random.randint(1, 3),
                        "Marketing"], package)
    r += 1
    for item in random.sample(materials, random.randint(2, 5)):
        count = random.randint(1, 6)
        ws.write_row(r, 0, ["inhoud", "wk 19-20", nr, store, region, formula, "", "", "",
                            f"ART-{random.randint(10000, 99999)}", item[0], item[1], item[2], count,
                            1, f"{count}x winkel {nr}", "", "", "", "", "Marketing"])
        r += 1
    if i % 7 == 3:
        ws.write_row(r, 0, ["skip", "", nr, store, "", "", "", "", "", "", "Oude voorraad, niet meesturen", "", "", 0, 0, "-"])
        r += 1
ws.write(r + 1, 10, "Einde planning")
ws.set_column(0, 0, 8)
ws.set_column(3, 3, 24)
ws.set_column(8, 8, 36)
ws.set_column(10, 10, 36)
wb.close()
PY

(cd "$work" && soffice --headless --convert-to xlsx --outdir out draft.xlsx >/dev/null 2>&1)
cp "$work/out/draft.xlsx" "$here/$name"
echo "written: $here/$name"
# The same workbook as LibreOffice saves it in two formats that only LibreOffice reads for us:
# legacy Excel and flat OpenDocument.
for ext in xls fods; do
  (cd "$work" && cp "$here/$name" book.xlsx &&
    soffice --headless --convert-to "$ext" --outdir out book.xlsx >/dev/null 2>&1)
  cp "$work/out/book.$ext" "$here/${name%.xlsx}.$ext"
  echo "written: $here/${name%.xlsx}.$ext"
done
# The same workbook as Excel exports it in Dutch, "CSV (puntkomma)": semicolons between the
# fields, decimal commas, dates as shown (d-m-jjjj), Windows-1252 text, CRLF line ends; a field
# is quoted only when it holds a semicolon, a quote or a line break.
/usr/bin/python3 - "$here/$name" "$here/${name%.xlsx}.csv" <<'PY'
import sys, datetime
import openpyxl

ws = openpyxl.load_workbook(sys.argv[1]).worksheets[0]

def shown(v):
    if v is None:
        return ""
    if isinstance(v, bool):
        return "WAAR" if v else "ONWAAR"
    if isinstance(v, datetime.datetime):
        return f"{v.day}-{v.month}-{v.year}"
    if isinstance(v, float):
        return (str(int(v)) if v.is_integer() else repr(v)).replace(".", ",")
    return str(v)

def field(text):
    if any(c in text for c in ';"\r\n'):
        return '"' + text.replace('"', '""') + '"'
    return text

width = ws.max_column
with open(sys.argv[2], "w", encoding="cp1252", newline="") as out:
    for row in ws.iter_rows(values_only=True):
        cells = [shown(v) for v in row] + [""] * (width - len(row))
        out.write(";".join(field(c) for c in cells) + "\r\n")
PY
echo "written: $here/${name%.xlsx}.csv"
