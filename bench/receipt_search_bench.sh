#!/usr/bin/env bash
# Times search_receipt_text, the search box's question to the host as it is asked once the typing
# pauses, on a file of 10,000 expenses each with a receipt whose kept text is 1-2 KB of receipt
# words (some with accents and capitals), beside two floors in the same run: get_business (the
# runner's start and the file's opening, paid by every call here) and list_expenses (the list the
# page reads at every start). Prints median and best times of each.
#
#   bench/receipt_search_bench.sh                    # 10,000 receipts, 15 rounds
#   ROWS=2000 REPS=5 bench/receipt_search_bench.sh
#   EXPENSES_CMD=/path/to/expenses-cmd bench/receipt_search_bench.sh   # default build/release/cmd/expenses-cmd
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rows=${ROWS:-10000}
reps=${REPS:-15}

cmd=${EXPENSES_CMD:-$root/build/release/cmd/expenses-cmd}
[ -x "$cmd" ] || { echo "no runner at $cmd: cmake --preset release && cmake --build --preset release --target expenses-cmd" >&2; exit 2; }
command -v sqlite3 >/dev/null || { echo "missing sqlite3: run scripts/install-deps.sh --test" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/receipt-search-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
db="$work/expenses.db"

# The file is made by the program itself; each receipt's text is 120 to 219 words drawn
# deterministically from a receipt's vocabulary, and one in a thousand names "Zeeland".
"$cmd" "$db" get_business >/dev/null
sqlite3 "$db" <<SQL
CREATE TEMP TABLE words (k INTEGER PRIMARY KEY, w TEXT);
INSERT INTO words (w) VALUES ('TOTAL'),('Summe'),('MwSt'),('19%'),('7%'),('EUR'),('USD'),('Kasse'),('Bon'),
  ('Quittung'),('Rechnung'),('Beleg'),('Kaffee'),('Brötchen'),('Müller'),('Straße'),('Bäckerei'),('Café'),
  ('Crème'),('Thé'),('Gâteau'),('Reçu'),('TVA'),('Espèces'),('Carte'),('VISA'),('Mastercard'),('Bargeld'),
  ('Rückgeld'),('Datum'),('Uhrzeit'),('Filiale'),('Danke'),('Einkauf'),('Schrauben'),('Dübel'),('Farbe'),
  ('Pinsel'),('Papier'),('Druckerpatrone'),('Toner'),('Ordner'),('Hotel'),('Übernachtung'),('Frühstück'),
  ('Parken'),('Benzin'),('Diesel'),('Liter'),('Säule'),('Taxi'),('Fahrt'),('Bahn'),('Ticket'),('Sitzplatz'),
  ('Steuernummer'),('USt-IdNr'),('DE123456789'),('Tel.'),('www.example.com'),('Öffnungszeiten'),
  ('Mo-Fr'),('8-18'),('Artikel'),('Menge'),('Preis'),('Netto'),('Brutto'),('Zwischensumme'),('Rabatt'),
  ('Gutschein'),('Pfand'),('Wasser'),('Saft'),('Sandwich'),('Salat'),('Suppe'),('Menü'),('Trinkgeld'),
  ('Tisch'),('Bedienung'),('Lieferung'),('Versand'),('Porto'),('Kunde'),('Nr.'),('12,50'),('3,99'),
  ('0,25'),('104,00'),('2024-03-05'),('05.03.2024'),('14:32'),('****1234'),('Terminal'),('Beleg-Nr.'),
  ('Kartenzahlung'),('kontaktlos'),('genehmigt'),('Vielen'),('Dank'),('für'),('Ihren'),('Besuch');
WITH RECURSIVE
  n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $rows)
INSERT INTO expenses (expense_date, vendor, amount) SELECT date('2024-01-01', '+' || (i % 365) || ' days'),
  'Vendor ' || (i % 97), (i % 5000) / 10.0 + 1 FROM n;
INSERT INTO receipts (expense_id, file_name, media_type, size, sha256, data)
  SELECT id, 'r' || id || '.pdf', 'application/pdf', 1, printf('%064d', id), x'25' FROM expenses;
WITH RECURSIVE
  t(id, j, len, text) AS (
    SELECT id, 0, 120 + (id * 37) % 100, '' FROM receipts
    UNION ALL
    SELECT id, j + 1, len,
           text || (SELECT w FROM words WHERE k = 1 + ((id * 7919 + j * 104729) % (SELECT count(*) FROM words))) ||
           CASE WHEN j % 9 = 8 THEN char(10) ELSE ' ' END
    FROM t WHERE j < len)
INSERT INTO receipt_texts (receipt_id, text)
  SELECT id, CASE WHEN id % 1000 = 0 THEN 'Zeeland Koffiebranderij ' ELSE '' END || text FROM t WHERE j = len;
SQL

# The questions: a word on every receipt, an accented word in either case, two words, a rare
# word, and one found nowhere (every text read to its end).
queries=('summe' 'BRÖTCHEN' 'kaffee brötchen' 'zeeland' 'nirgendwo')
ask() { "$cmd" "$db" search_receipt_text "{\"query\":\"$1\"}"; }
[ "$(ask zeeland)" = "[$(seq -s, 1000 1000 "$rows")]" ] || { echo "zeeland: $(ask zeeland)" >&2; exit 1; }
[ "$(ask nirgendwo)" = "[]" ] || { echo "nirgendwo found something" >&2; exit 1; }

timed() {
  local t0 t1
  t0=$(date +%s%N)
  "$@" >/dev/null
  t1=$(date +%s%N)
  echo $(((t1 - t0) / 1000))
}
names=(get_business list_expenses "${queries[@]}")
for ((k = 0; k < reps; k++)); do
  line=$(timed "$cmd" "$db" get_business)
  line="$line $(timed "$cmd" "$db" list_expenses)"
  for q in "${queries[@]}"; do line="$line $(timed ask "$q")"; done
  echo "$line"
done >"$work/times"

text_mb=$(sqlite3 "$db" "SELECT round(sum(length(CAST(text AS BLOB))) / 1e6, 1) FROM receipt_texts")
echo "receipt search bench: $rows receipts, $text_mb MB of text, file $(($(stat -c %s "$db") / 1000000)) MB, $reps rounds (median ms, best ms, median minus get_business)"
for ((c = 0; c < ${#names[@]}; c++)); do
  cut -d' ' -f$((c + 1)) "$work/times" | sort -n | awk -v name="${names[$c]}" -v c="$c" -v floor_file="$work/floor" '
    { t[NR] = $1 }
    END {
      med = (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2
      if (c == 0) { print med > floor_file; close(floor_file) }
      getline floor < floor_file
      printf "  %-18s %7.1f %7.1f %7.1f\n", name, med / 1000, t[1] / 1000, (med - floor) / 1000
    }'
done
