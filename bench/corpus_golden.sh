#!/usr/bin/env bash
# Prints, for every spreadsheet of the shared corpus, the SHA-256 of `sheetcat --format json`
# (or of its error line) — the reading of every file, byte for byte. bench/corpus.golden holds
# the stored result; `bench/corpus_golden.sh --check` compares against it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
sheetcat=${SHEETCAT:-$here/../build/pkg_spreadsheet/sheetcat}
corpus=${CORPUS:-$here/../../shared/corpus}
[ -d "$corpus" ] || { echo "no corpus at $corpus"; exit 0; }
# Encrypted files are read with the passwords their projects give (bench/corpus.passwords).
passwords=$(mktemp -d)
trap 'rm -rf "$passwords"' EXIT
run() {
  cd "$corpus"
  find . -type f \( -iname '*.xlsx' -o -iname '*.xlsm' -o -iname '*.ods' -o -iname '*.csv' -o -iname '*.tsv' \) | LC_ALL=C sort |
  while read -r f; do
    args=()
    password=$(awk -F'\t' -v f="$f" '$1 == f { print $2 }' "$here/corpus.passwords")
    if [ -n "$password" ]; then
      printf '%s\n' "$password" >"$passwords/p"
      args=(--password-file "$passwords/p")
    fi
    out=$(timeout 60 "$sheetcat" --format json "${args[@]}" "$f" 2>&1 | sha256sum | cut -c1-16) || true
    printf '%s\t%s\n' "$out" "$f"
  done
}
if [ "${1:-}" = "--check" ]; then
  diff <(run) "$here/corpus.golden" && echo "corpus: 1 passed, 0 failed"
else
  run
fi
