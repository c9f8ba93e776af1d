#!/usr/bin/env bash
# Times tax_report beside the plain report on the same file in the same run: a year of expenses
# (100,000 by default), most with one or two tax lines, some with a deductible share of their own,
# the categories with shares in the settings. Each round runs both, in alternating order; prints
# the median and best wall times of the whole command (process start and the file's opening included).
#
#   bench/tax_report_bench.sh
#   ROWS=20000 REPS=5 bench/tax_report_bench.sh
#   EXPENSES_CMD=/path/to/expenses-cmd bench/tax_report_bench.sh   # default build/dev/cmd/expenses-cmd
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rows=${ROWS:-100000}
reps=${REPS:-11}
cmd=${EXPENSES_CMD:-$root/build/dev/cmd/expenses-cmd}
command -v sqlite3 >/dev/null || { echo "missing sqlite3: run scripts/install-deps.sh --test" >&2; exit 2; }
[ -x "$cmd" ] || { echo "no runner at $cmd: build the dev preset first" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/tax-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
db="$work/expenses.db"

# The program makes the file and stores the settings; the rows are deterministic pseudo-random.
"$cmd" "$db" save_tax_settings '{"settings":{"country":"DE","rates":[19,7,0],"categories":{
  "Meals":{"rate":19,"deductible":0.7},"Private":{"deductible":0},"Travel":{"rate":7}}}}' >/dev/null
sqlite3 "$db" <<SQL
BEGIN;
WITH RECURSIVE
  n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $rows),
  cats(k, name) AS (VALUES (0,'Office supplies'),(1,'Travel'),(2,'Meals'),(3,'Software'),(4,'Private'),(5,'Fuel'))
INSERT INTO expenses (id, expense_date, category, vendor, amount, payment_method, notes)
SELECT i, date('2025-01-01', '+' || ((i * 2654435761) % 365) || ' days'), cats.name, 'Vendor ' || (i % 40),
       ((i * 40503 + 12345) % 25000 + 99) / 100.0, 'Card', ''
FROM n JOIN cats ON cats.k = i % 6;
-- Nine in ten have tax lines: one at 19 %, or (every third) one at 19 % and one at 7 %, each line's
-- net from its gross as the form works it out.
CREATE TEMP TABLE parts AS
  SELECT id, CAST(round(amount * 100) AS INTEGER) AS cents, id % 3 = 0 AS two FROM expenses WHERE id % 10 <> 0;
INSERT INTO expense_tax_lines (expense_id, line, rate, net_cents, tax_cents)
SELECT id, 0, 19, CAST(round(g / 1.19) AS INTEGER), g - CAST(round(g / 1.19) AS INTEGER)
FROM (SELECT id, CASE WHEN two THEN cents / 2 ELSE cents END AS g FROM parts);
INSERT INTO expense_tax_lines (expense_id, line, rate, net_cents, tax_cents)
SELECT id, 1, 7, CAST(round(g / 1.07) AS INTEGER), g - CAST(round(g / 1.07) AS INTEGER)
FROM (SELECT id, cents - cents / 2 AS g FROM parts WHERE two);
INSERT INTO expense_details (expense_id, deductible) SELECT id, 0.5 FROM expenses WHERE id % 7 = 0;
COMMIT;
SQL

period='{"from":"2025-01-01","to":"2025-12-31"}'
report() { "$cmd" "$db" report "$period" >/dev/null; }
tax() { "$cmd" "$db" tax_report "$period" >/dev/null; }
# The wall time of the remaining arguments in microseconds (bash's clock, with no process of its own).
timed() { local t0=${EPOCHREALTIME/./}; "$@"; echo $((${EPOCHREALTIME/./} - t0)); }

report; tax
"$cmd" "$db" tax_report "$period" | grep -q '"count":' || { echo "tax_report answered no figures" >&2; exit 1; }
: >"$work/r"; : >"$work/t"
for ((k = 0; k < reps; k++)); do
  if ((k % 2 == 0)); then timed report >>"$work/r"; timed tax >>"$work/t"
  else timed tax >>"$work/t"; timed report >>"$work/r"; fi
done
lines=$(sqlite3 "$db" "SELECT count(*) FROM expense_tax_lines")
paste "$work/r" "$work/t" | awk -v rows="$rows" -v lines="$lines" -v cmd="$cmd" '
function sort_(a, n,   i, j, t) { for (i = 2; i <= n; i++) { t = a[i]; for (j = i - 1; j > 0 && a[j] > t; j--) a[j + 1] = a[j]; a[j + 1] = t } }
function med(a, n) { sort_(a, n); return (n % 2) ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2 }
{ n++; r[n] = $1; t[n] = $2; rb = (n == 1 || $1 < rb) ? $1 : rb; tb = (n == 1 || $2 < tb) ? $2 : tb }
END {
  printf "tax report bench: %d expenses in one year, %d tax lines, %d alternating rounds, %s\n", rows, lines, n, cmd
  printf "  report      median %7.1f ms  best %7.1f ms\n", med(r, n) / 1000, rb / 1000
  printf "  tax_report  median %7.1f ms  best %7.1f ms\n", med(t, n) / 1000, tb / 1000
}'
