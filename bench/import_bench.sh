#!/usr/bin/env bash
# Times the CSV import's preview of a German bank export (semicolons, DD.MM.YYYY, 1.234,56,
# quoted purposes) and its peak RSS, through a small driver over the core (bench/import-driver):
# the file read, the stored expenses' keys read (a file of as many expenses as lines, so that every
# line is looked up among them), the preview and its JSON. Prints the median of the rounds.
#
#   bench/import_bench.sh                 # 100,000 lines, 5 rounds
#   LINES=20000 REPS=3 bench/import_bench.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
lines=${LINES:-100000}
reps=${REPS:-5}
command -v /usr/bin/time >/dev/null || { echo "missing /usr/bin/time: run scripts/install-deps.sh --test" >&2; exit 2; }

build="$root/build/bench-import"
cmake -S "$root/bench/import-driver" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 >/dev/null
driver="$build/import-driver"

work=$(mktemp -d "${TMPDIR:-/tmp}/import-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
csv="$work/bank.csv"
db="$work/expenses.db"

# Deterministic pseudo-random lines; a tenth are money in, one in 200 repeats the line before.
awk -v n="$lines" 'BEGIN {
  split("REWE Markt GmbH|Deutsche Bahn|Stadtwerke München|Amazon EU S.a.r.l.|Bürobedarf Müller|Telekom Deutschland|" \
        "Shell Station 1234|Kunde AG|Miete Büro|Finanzamt", v, "|");
  print "Kontonummer:;DE12 3456 7890 1234 5678 90;";
  print "";
  print "Buchungstag;Valuta;Auftraggeber/Empfänger;Verwendungszweck;Betrag;Währung";
  srand(12345);
  for (i = 1; i <= n; i++) {
    if (i % 200 != 0) {
      h = int(rand() * 2147483647);
      d = 1 + h % 28; m = 1 + int(h / 28) % 12; y = 2019 + int(h / 336) % 6;
      cents = 99 + int(h / 7) % 250000;
      sign = (int(h / 3) % 10 == 0) ? "" : "-";
      euros = int(cents / 100);
      amount = (euros >= 1000 ? sprintf("%d.%03d", int(euros / 1000), euros % 1000) : euros) sprintf(",%02d", cents % 100);
      who = v[1 + int(h / 11) % 10];
      purpose = (h % 4 == 0) ? sprintf("\"Rechnung %d; Kunde %d\"", h % 100000, h % 977) : sprintf("SEPA-Lastschrift %d", h % 1000000);
    }
    printf "%02d.%02d.%d;%02d.%02d.%d;%s;%s;%s%s;EUR\r\n", d, m, y, d, m, y, who, purpose, sign, amount;
  }
}' > "$csv"

# As many stored expenses as lines.
sqlite3 "$db" "CREATE TABLE expenses (id INTEGER PRIMARY KEY AUTOINCREMENT, expense_date TEXT, category TEXT,
  vendor TEXT, amount REAL, payment_method TEXT, notes TEXT);
  WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $lines)
  INSERT INTO expenses (expense_date, category, vendor, amount, payment_method, notes)
  SELECT date('2019-01-01', '+' || (i * 7 % 2190) || ' days'), 'Supplies', 'Vendor ' || (i % 500), i % 9000 / 7.0,
         'Card', '' FROM n;"

echo "file: $lines lines, $(stat -c %s "$csv") bytes; stored: $lines expenses"
"$driver" "$csv" "$db" | head -n 1
times=() cpu=() rss=()
for _ in $(seq "$reps"); do
  out=$( { /usr/bin/time -f 'rss %M cpu %U %S' "$driver" "$csv" "$db" >"$work/out"; } 2>&1 )
  times+=("$(sed -n 's/.*total \([0-9.]*\) ms/\1/p' "$work/out")")
  rss+=("$(sed -n 's/^rss \([0-9]*\) .*/\1/p' <<<"$out")")
  cpu+=("$(sed -n 's/.* cpu \([0-9.]*\) \([0-9.]*\)/\1 \2/p' <<<"$out" | awk '{printf "%d", ($1 + $2) * 1000}')")
  echo "$(tail -n 1 "$work/out"); CPU $(( ${cpu[-1]} )) ms"
done
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
echo "median: total $(median "${times[@]}") ms, CPU (user + system) $(median "${cpu[@]}") ms," \
     "peak RSS $(( $(median "${rss[@]}") / 1024 )) MiB"
