#!/usr/bin/env bash
# Regenerates the run's test workbooks from the example: "adressen eerst.xlsx", the example
# with a sheet of addresses put before the planning (openpyxl keeps the planning's cells and
# colours as they are).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
example="$here/../../../examples/DUVO DC POS winkelmateriaal wk 19-20 Qel en Umo 2022.xlsx"
/usr/bin/python3 - "$example" "$here/adressen eerst.xlsx" <<'PY'
import sys
import openpyxl

book = openpyxl.load_workbook(sys.argv[1])
addresses = book.create_sheet("Adressen", 0)
addresses.append(["Winkel", "Adres", "Plaats"])
addresses.append([101, "Damrak 1", "Amsterdam"])
addresses.append([102, "Zuidplein 10", "Rotterdam"])
book.active = 0
book.save(sys.argv[2])
PY
# "encrypted-wk19-20.xlsx": the example encrypted to open with "geheim" (agile, AES-256 with
# SHA-512) by npm's officecrypto-tool, run where it is installed (OFFICECRYPTO_DIR).
if command -v node >/dev/null && [ -d "${OFFICECRYPTO_DIR:-}/node_modules/officecrypto-tool" ]; then
  (cd "$OFFICECRYPTO_DIR" && node "$here/../../../pkg_spreadsheet/testdata/encrypt_xlsx.js" "$example" \
    "$here/encrypted-wk19-20.xlsx" geheim)
fi
