#!/usr/bin/env bash
# Regenerates the small workbooks in this folder with real writers: xlsxwriter and openpyxl
# (Debian's python3 packages) and LibreOffice. The files are committed; run this only to
# change them.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

/usr/bin/python3 - "$here" <<'PY'
import sys, datetime
import xlsxwriter
from openpyxl import Workbook
from openpyxl.styles import PatternFill

out = sys.argv[1]

# Every value kind xlsxwriter writes, with fills and formats, on two sheets.
wb = xlsxwriter.Workbook(f"{out}/xlsxwriter-types.xlsx")
ws = wb.add_worksheet("Data")
yellow = wb.add_format({"bg_color": "#FFFF00", "pattern": 1})
date = wb.add_format({"num_format": "dd/mm/yyyy"})
time = wb.add_format({"num_format": "hh:mm:ss"})
onedec = wb.add_format({"num_format": "0.0"})
text = wb.add_format({"num_format": "@"})
money = wb.add_format({"num_format": "#,##0.00"})
bold = wb.add_format({"bold": True})
ws.write_row(0, 0, ["Naam", "Aantal", "Prijs", "Datum", "Tijd", "Actief"])
ws.write_string(1, 0, "Affiche <A2> & poster", yellow)
ws.write_number(1, 1, 42)
ws.write_number(1, 2, 3.25, money)
ws.write_datetime(1, 3, datetime.datetime(2023, 3, 15), date)
ws.write_datetime(1, 4, datetime.datetime(1899, 12, 31, 13, 45, 30), time)
ws.write_boolean(1, 5, True)
ws.write_string(2, 0, "Crème brûlée\r\nregel twee")
ws.write_number(2, 1, 3, onedec)
ws.write_number(2, 2, 0.25)
ws.write_string(2, 3, "00123", text)
ws.write_formula(2, 4, "=B2*2", None, 84)
ws.write_boolean(2, 5, False)
ws.write_rich_string(3, 0, "Twee ", bold, "runs")
ws.merge_range("B4:D4", "samengevoegd")
ws.write_number(5, 7, -7)
ws2 = wb.add_worksheet("Notities")
ws2.write(0, 0, "tweede blad")
wb.close()

# The 1904 date system and inline strings (constant_memory), with what xlsxwriter escapes as
# _xHHHH_ (a CR, a literal "_x0041_"), a rich inline string and an elapsed time ([h]:mm:ss).
wb = xlsxwriter.Workbook(f"{out}/xlsxwriter-1904-inline.xlsx",
                         {"date_1904": True, "constant_memory": True})
ws = wb.add_worksheet("Waarden")
bold = wb.add_format({"bold": True})
ws.write_datetime(0, 0, datetime.datetime(2011, 10, 31), wb.add_format({"num_format": "dd/mm/yyyy"}))
ws.write_datetime(0, 1, datetime.datetime(1971, 1, 1, 12, 0), wb.add_format({"num_format": 22}))
ws.write_number(0, 2, 1.5, wb.add_format({"num_format": 46}))
ws.write_string(0, 3, "ABC\r\nDEF")
ws.write_string(0, 4, "letterlijk _x0041_")
ws.write_rich_string(1, 0, "Twee ", bold, "runs")
wb.close()

# openpyxl: solid fills by foreground colour, a pattern fill described by its bgColor.
wb = Workbook()
ws = wb.active
ws.title = "Kleuren"
ws["A1"] = "geel"
ws["A1"].fill = PatternFill(fill_type="solid", fgColor="FFFFFF00")
ws["A2"] = "rood"
ws["A2"].fill = PatternFill(fill_type="solid", fgColor="FFFF0000")
ws["A3"] = "streep"
ws["A3"].fill = PatternFill(fill_type="darkGrid", fgColor="FF00FF00", bgColor="FF0000FF")
ws["A4"] = "geen"
ws["C6"] = 1.5
wb.save(f"{out}/openpyxl-fills.xlsx")
PY

# LibreOffice writes its own xlsx and ods; convert the xlsxwriter workbook both ways.
cp "$here/xlsxwriter-types.xlsx" "$work/libreoffice.xlsx"
(cd "$work" && soffice --headless --convert-to ods libreoffice.xlsx >/dev/null 2>&1)
mkdir -p "$work/x" && (cd "$work" && soffice --headless --convert-to xlsx --outdir x libreoffice.ods >/dev/null 2>&1)
cp "$work/libreoffice.ods" "$here/libreoffice.ods"
cp "$work/x/libreoffice.xlsx" "$here/libreoffice.xlsx"

# A flat ODS with repeats, covered cells, annotations, percentages, currencies and times,
# saved as a real ods by LibreOffice.
cat > "$work/features.fods" <<'FODS'
<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
  xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
  xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
  xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
  xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
  xmlns:number="urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0"
  xmlns:of="urn:oasis:names:tc:opendocument:xmlns:of:1.2"
  office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
 <office:automatic-styles>
  <style:style style:name="geel" style:family="table-cell"><style:table-cell-properties fo:background-color="#ffff00"/></style:style>
 </office:automatic-styles>
 <office:body><office:spreadsheet>
  <table:table table:name="Blad">
   <table:table-row>
    <table:table-cell office:value-type="string"><text:p>pakket</text:p></table:table-cell>
    <table:table-cell table:style-name="geel" office:value-type="float" office:value="3"><text:p>3</text:p></table:table-cell>
    <table:table-cell office:value-type="percentage" office:value="0.25"><text:p>25%</text:p></table:table-cell>
    <table:table-cell office:value-type="currency" office:currency="EUR" office:value="1.5"><text:p>€1,50</text:p></table:table-cell>
    <table:table-cell office:value-type="date" office:date-value="2022-05-12"><text:p>12-05-22</text:p></table:table-cell>
    <table:table-cell office:value-type="time" office:time-value="PT13H45M00S"><text:p>13:45</text:p></table:table-cell>
    <table:table-cell office:value-type="boolean" office:boolean-value="true"><text:p>WAAR</text:p></table:table-cell>
   </table:table-row>
   <table:table-row table:number-rows-repeated="3">
    <table:table-cell office:value-type="string"><text:p>herhaald</text:p></table:table-cell>
    <table:table-cell table:number-columns-repeated="2"/>
    <table:table-cell office:value-type="string"><text:p>na <text:span>twee</text:span> lege</text:p><office:annotation><text:p>notitie</text:p></office:annotation></table:table-cell>
   </table:table-row>
   <table:table-row>
    <table:table-cell table:number-columns-spanned="2" office:value-type="string"><text:p>samen</text:p></table:table-cell>
    <table:covered-table-cell/>
    <table:table-cell office:value-type="string"><text:p>regel een</text:p><text:p>regel twee</text:p></table:table-cell>
   </table:table-row>
  </table:table>
  <table:table table:name="Tweede"><table:table-row><table:table-cell office:value-type="float" office:value="1" table:formula="of:=TRUE()"><text:p>WAAR</text:p></table:table-cell></table:table-row></table:table>
 </office:spreadsheet></office:body>
</office:document>
FODS
(cd "$work" && soffice --headless --convert-to ods features.fods >/dev/null 2>&1)
cp "$work/features.ods" "$here/features.ods"

printf 'Artikel;Aantal\n"Crème";3\n' > "$here/semicolon.csv"
printf '\xEF\xBB\xBF"Artikel","Aantal, totaal"\nPoster,4\n' > "$here/bom.csv"
printf 'a,b\tc\nd;e\tf\n' > "$here/tabs.tsv"
echo "fixtures written to $here"

# A legacy workbook saved with a password (a FILEPASS record), by LibreOffice itself; needs
# python3-uno, which the tests do not.
if /usr/bin/python3 -c "import uno" 2>/dev/null; then
  /usr/bin/python3 "$here/save_with_password.py" \
    "$here/../../examples/DUVO DC POS winkelmateriaal wk 19-20 Qel en Umo 2022.xls" \
    "$here/libreoffice-encrypted.xls" "MS Excel 97"
  # ods encrypted to open, as LibreOffice writes them (AES-256, PBKDF2 with a SHA-256 start
  # key), with "geheim" and with a password beyond ASCII.
  /usr/bin/python3 "$here/save_with_password.py" "$here/libreoffice.ods" "$here/libreoffice-encrypted.ods" "calc8"
  /usr/bin/python3 "$here/save_with_password.py" "$here/libreoffice.ods" "$here/libreoffice-encrypted-unicode.ods" \
    "calc8" "Wachtwoord €5 ĳs 😀"
fi
# xlsx encrypted to open (agile, AES-256 with SHA-512) by npm's officecrypto-tool, which
# LibreOffice's API does not do: with "geheim", beyond ASCII, and with the default password.
if command -v node >/dev/null && [ -d "${OFFICECRYPTO_DIR:-}/node_modules/officecrypto-tool" ]; then
  for p in "encrypted geheim" "encrypted-unicode Wachtwoord €5 ĳs 😀" "default-password VelvetSweatshop"; do
    (cd "$OFFICECRYPTO_DIR" && node "$here/encrypt_xlsx.js" "$here/libreoffice.xlsx" \
      "$here/officecrypto-${p%% *}.xlsx" "${p#* }")
  done
fi
# One byte of the encrypted data changed: the xlsx's package and the ods's content.xml.
/usr/bin/python3 "$here/tamper.py" "$here"

# Dates in custom formats, a time, a duration and an error, for the typed rows; written by
# xlsxwriter and by openpyxl (1904 date system), then saved as ods by LibreOffice.
/usr/bin/python3 - "$here" <<'PY'
import sys, datetime
import xlsxwriter
from openpyxl import Workbook
out = sys.argv[1]
wb = xlsxwriter.Workbook(f"{out}/xlsxwriter-dates.xlsx")
ws = wb.add_worksheet("Datums")
day = datetime.datetime(2025, 6, 28)
formats = ["yyyy-mm-dd", "dd-mm-yyyy", "d mmm yyyy", "mm/dd/yyyy", "[$-413]dddd d mmmm yyyy"]
ws.write_row(0, 0, ["iso", "nl", "lang", "us", "dag"])
for col, code in enumerate(formats):
    ws.write_datetime(1, col, day, wb.add_format({"num_format": code}))
ws.write_datetime(2, 0, datetime.datetime(2025, 6, 28, 13, 45, 30), wb.add_format({"num_format": "yyyy-mm-dd hh:mm:ss"}))
ws.write_datetime(2, 1, datetime.time(13, 45), wb.add_format({"num_format": "h:mm"}))
ws.write_number(2, 2, 1.5, wb.add_format({"num_format": "[h]:mm:ss"}))
ws.write_number(2, 3, 45836, wb.add_format({"num_format": '#,##0 "dagen"'}))
ws.write_number(2, 4, 0.1, wb.add_format({"num_format": "0.00"}))
ws.write_formula(3, 0, "=1/0", None, "#DIV/0!")
ws.write_boolean(3, 1, True)
ws.write_string(3, 2, "  tekst\tmet tab  ")
ws.write_number(3, 3, 42)
ws2 = wb.add_worksheet("Tweede")
ws2.write_string(4, 1, "vijfde rij")
wb.close()

wb = Workbook()
wb.epoch = datetime.datetime(1904, 1, 1)
ws = wb.active
ws.title = "Mac"
ws["A1"] = datetime.datetime(2025, 6, 28)
ws["A1"].number_format = "dd-mm-yyyy"
wb.save(f"{out}/openpyxl-1904-dates.xlsx")

# Sheets hidden in the workbook's own view: one hidden, one only a program can show again.
wb = Workbook()
wb.active.title = "Zichtbaar"
wb.active["A1"] = "ja"
for title, state in [("Verborgen", "hidden"), ("Heel verborgen", "veryHidden")]:
    ws = wb.create_sheet(title)
    ws.sheet_state = state
    ws["A1"] = title
wb.save(f"{out}/openpyxl-hidden.xlsx")

# Serials as Excel keeps them: the first days of the 1900 system (1, 59, 60 the fictitious
# 29 February, 61), a duration of 36:30 (1.52083... days, a hair under 36.5 hours in double
# precision), a time with half a second.
wb = xlsxwriter.Workbook(f"{out}/xlsxwriter-serials.xlsx")
ws = wb.add_worksheet("Serials")
date = wb.add_format({"num_format": "yyyy-mm-dd"})
for col, serial in enumerate([1, 59, 60, 61]):
    ws.write_number(0, col, serial, date)
ws.write_number(1, 0, 36.5 / 24, wb.add_format({"num_format": "[h]:mm"}))
ws.write_number(1, 1, (12 * 3600 + 0.5) / 86400, wb.add_format({"num_format": "hh:mm:ss.000"}))
# For the ods that LibreOffice makes of it: a duration under a day, an error, a boolean formula.
ws.write_number(2, 0, 0.5, wb.add_format({"num_format": "[h]:mm"}))
ws.write_formula(2, 1, "=1/0", None, "#DIV/0!")
ws.write_formula(2, 2, "=FALSE()", wb.add_format({"num_format": '"WAAR";"WAAR";"ONWAAR"'}), False)
wb.close()
PY
(cd "$work" && cp "$here/xlsxwriter-serials.xlsx" serials.xlsx &&
  soffice --headless --convert-to ods serials.xlsx >/dev/null 2>&1 && cp serials.ods "$here/libreoffice-serials.ods")
(cd "$work" && cp "$here/xlsxwriter-dates.xlsx" dates.xlsx && soffice --headless --convert-to ods dates.xlsx >/dev/null 2>&1 &&
  cp dates.ods "$here/libreoffice-dates.ods")
(cd "$work" && cp "$here/openpyxl-hidden.xlsx" hidden.xlsx && soffice --headless --convert-to ods hidden.xlsx >/dev/null 2>&1 &&
  cp hidden.ods "$here/libreoffice-hidden.ods")
# Gnumeric's ods keeps a formula's error as the text of its code (ssconvert, where installed).
if command -v ssconvert >/dev/null; then
  (cd "$work" && printf 'Waarde,Fout,Deling,Tekst\n5,=NA(),=1/0,"=""#N/A"""\n' > errors.csv &&
    ssconvert errors.csv "$here/gnumeric-errors.ods" >/dev/null 2>&1)
fi
