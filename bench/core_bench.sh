#!/usr/bin/env bash
# Times the core against the sqlite3 shell on the same file and the same queries, side by side:
#   list:   expenses-cmd FILE list_expenses            vs  sqlite3 -json FILE "<list query>"
#   export: expenses-cmd --save-as OUT FILE export_csv vs  sqlite3 -csv -header FILE "<export query>" > OUT
# and the peak RSS of the list. Prints median and best times and the ratios expenses-cmd / sqlite3.
#
#   bench/core_bench.sh                 # 100,000 rows, 15 rounds
#   ROWS=20000 REPS=5 bench/core_bench.sh
#   EXPENSES_CMD=/path/to/expenses-cmd bench/core_bench.sh   # skip the release build
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rows=${ROWS:-100000}
reps=${REPS:-15}

for tool in sqlite3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing $tool: run scripts/install-deps.sh --test" >&2; exit 2; }
done

cmd=${EXPENSES_CMD:-}
if [ -z "$cmd" ]; then
  # Only the runner is needed, so the window's toolkit stays out of the build.
  cmake --preset release -S "$root" -B "$root/build/bench-rel" -DEXPENSES_BUILD_APP=OFF >/dev/null
  cmake --build "$root/build/bench-rel" -j2 --target expenses-cmd >/dev/null
  cmd="$root/build/bench-rel/cmd/expenses-cmd"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/core-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
db="$work/expenses.db"

# The file is made by the program itself, then filled with deterministic pseudo-random rows.
"$cmd" "$db" get_business >/dev/null
sqlite3 "$db" <<SQL
WITH RECURSIVE
  n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $rows),
  r(i, h1, h2, h3, h4) AS (
    SELECT i, (i * 2654435761) % 4294967291, (i * 40503 + 12345) % 65521,
           (i * 7919 + 104729) % 1000003, (i * 31337) % 997 FROM n),
  cats(k, name) AS (VALUES (0,'Office supplies'),(1,'Travel'),(2,'Meals'),(3,'Software'),(4,'Utilities'),
    (5,'Rent'),(6,'Marketing'),(7,'Fuel'),(8,'Insurance'),(9,'Professional fees'),(10,'Equipment'),
    (11,'Phone & internet')),
  vendors(k, name) AS (VALUES (0,'Staples'),(1,'Amazon'),(2,'Shell'),(3,'BP'),(4,'Tesco'),(5,'Adobe'),
    (6,'Microsoft'),(7,'Google Workspace'),(8,'Uber'),(9,'Lufthansa'),(10,'Hilton'),(11,'Vodafone'),
    (12,'EDF Energy'),(13,'Thames Water'),(14,'Regus'),(15,'Smith, Jones & Partners'),(16,'Mailchimp'),
    (17,'Facebook Ads'),(18,'Aviva'),(19,'Dell'),(20,'Apple'),(21,'IKEA'),(22,'Pret A Manger'),
    (23,'Joe''s "Corner" Café'),(24,'Trainline'),(25,'Hertz'),(26,'Zoom'),(27,'Slack'),(28,'GitHub'),
    (29,'Dropbox'),(30,'Screwfix'),(31,'B&Q'),(32,'Royal Mail'),(33,'DHL'),(34,'Costa Coffee'),
    (35,'Premier Inn'),(36,'Esso'),(37,'Sainsbury''s'),(38,'Müller & Söhne GmbH'),(39,'Local council')),
  methods(k, name) AS (VALUES (0,''),(1,'Cash'),(2,'Card'),(3,'Card'),(4,'Bank transfer'),(5,'Cheque'),(6,'Other'))
INSERT INTO expenses (expense_date, category, vendor, amount, payment_method, notes)
SELECT date('2019-01-01', '+' || (r.h1 % 2555) || ' days'),
       cats.name, vendors.name,
       CASE WHEN r.h4 < 20 THEN (r.h3 % 500000) / 100.0 + 500 ELSE (r.h2 % 25000 + 99) / 100.0 END,
       methods.name,
       CASE WHEN r.h3 % 10 < 3 THEN 'Receipt ' || (r.h3 % 90000 + 10000) ||
                 CASE WHEN r.h4 % 7 = 0 THEN char(10) || 'Client: project "' || (r.h2 % 300) || '", rebillable'
                      ELSE '' END
            ELSE '' END
FROM r
JOIN cats ON cats.k = r.h2 % 12
JOIN vendors ON vendors.k = r.h3 % 40
JOIN methods ON methods.k = r.h4 % 7;
SQL

list_sql="SELECT id,expense_date,category,vendor,amount,payment_method
FROM expenses ORDER BY expense_date DESC, id DESC"
export_sql="SELECT expense_date,category,vendor,amount,payment_method,notes
FROM expenses ORDER BY expense_date DESC, id DESC"

# Runs the remaining arguments once and prints the wall time in microseconds.
timed() {
  local t0 t1
  t0=$(date +%s%N)
  "$@"
  t1=$(date +%s%N)
  echo $(((t1 - t0) / 1000))
}
ours_list() { "$cmd" "$db" list_expenses >/dev/null; }
peer_list() { sqlite3 -json "$db" "$list_sql" >/dev/null; }
ours_export() { "$cmd" --save-as "$work/ours.csv" "$db" export_csv >/dev/null; }
peer_export() { sqlite3 -csv -header "$db" "$export_sql" >"$work/peer.csv"; }
# For reading the ratios: the sqlite3 shell's sorted query with no output at all, the floor under its
# side (expenses-cmd reads the table in its own order and sorts the rows itself).
bare_sort() { sqlite3 "$db" "SELECT count(*) FROM ($export_sql)" >/dev/null; }

# Warm the page cache and check that both sides really did the work.
ours_list; peer_list; ours_export; peer_export
[ "$("$cmd" "$db" list_expenses | head -c 2)" = '[{' ] || { echo "list_expenses returned no rows" >&2; exit 1; }
ours_lines=$(tr -cd '\n' <"$work/ours.csv" | wc -c)
[ "$ours_lines" -ge "$rows" ] || { echo "export wrote $ours_lines lines for $rows rows" >&2; exit 1; }

: >"$work/ol"; : >"$work/pl"; : >"$work/oe"; : >"$work/pe"; : >"$work/bs"
for ((k = 0; k < reps; k++)); do
  # Alternate who goes first so neither side always runs on a warmer machine.
  if ((k % 2 == 0)); then
    timed ours_list >>"$work/ol"; timed peer_list >>"$work/pl"
    timed ours_export >>"$work/oe"; timed peer_export >>"$work/pe"; timed bare_sort >>"$work/bs"
  else
    timed bare_sort >>"$work/bs"
    timed peer_list >>"$work/pl"; timed ours_list >>"$work/ol"
    timed peer_export >>"$work/pe"; timed ours_export >>"$work/oe"
  fi
done

rss_ours=$(for _ in 1 2 3; do /usr/bin/time -f %M "$cmd" "$db" list_expenses 2>&1 >/dev/null | tail -1; done | sort -n | tail -1)
rss_peer=$(for _ in 1 2 3; do /usr/bin/time -f %M sqlite3 -json "$db" "$list_sql" 2>&1 >/dev/null | tail -1; done | sort -n | tail -1)

# One line per round: ours_list peer_list ours_export peer_export bare_sort (microseconds).
# The ratio judged is the median of the per-round ratios: each pair ran back to back, so a
# busy spell on a shared machine slows both sides of a pair rather than one side's median.
paste "$work/ol" "$work/pl" "$work/oe" "$work/pe" "$work/bs" |
awk -v rows="$rows" -v size="$(stat -c %s "$db")" -v csv="$(stat -c %s "$work/ours.csv")" \
    -v ro="$rss_ours" -v rp="$rss_peer" '
function sort_(a, n,   i, j, t) { for (i = 2; i <= n; i++) { t = a[i]; for (j = i - 1; j > 0 && a[j] > t; j--) a[j + 1] = a[j]; a[j + 1] = t } }
function med(a, n) { sort_(a, n); return (n % 2) ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2 }
function best(a, n,   i, m) { m = a[1]; for (i = 2; i <= n; i++) if (a[i] < m) m = a[i]; return m }
function verdict(v, t) { return v <= t ? "ok" : "MISSED" }
{ n++; ol[n] = $1; pl[n] = $2; oe[n] = $3; pe[n] = $4; bs[n] = $5; rl[n] = $1 / $2; re[n] = $3 / $4 }
END {
  bol = best(ol, n); bpl = best(pl, n); boe = best(oe, n); bpe = best(pe, n); bbs = best(bs, n)
  mrl = med(rl, n); mre = med(re, n)
  mol = med(ol, n); mpl = med(pl, n); moe = med(oe, n); mpe = med(pe, n); mbs = med(bs, n)
  printf "core bench: %d expenses, file %.1f MB, CSV %.1f MB, %d alternating rounds (median ms, best ms)\n", rows, size / 1e6, csv / 1e6, n
  printf "  list    expenses-cmd %6.1f %6.1f   sqlite3 -json        %6.1f %6.1f   ratio %.2fx (best %.2fx)  target <= 0.70x %s\n", mol / 1000, bol / 1000, mpl / 1000, bpl / 1000, mrl, bol / bpl, verdict(mrl, 0.7)
  printf "  export  expenses-cmd %6.1f %6.1f   sqlite3 -csv -header %6.1f %6.1f   ratio %.2fx (best %.2fx)  target <= 0.70x %s\n", moe / 1000, boe / 1000, mpe / 1000, bpe / 1000, mre, boe / bpe, verdict(mre, 0.7)
  printf "  floor   the sqlite3 shell sorting with no output: %.1f %.1f ms = %.2fx of sqlite3 -json, %.2fx of sqlite3 -csv (best)\n", mbs / 1000, bbs / 1000, bbs / bpl, bbs / bpe
  printf "  list peak RSS  expenses-cmd %.1f MB   sqlite3 -json %.1f MB   target <= 64 MB %s\n", ro / 1024, rp / 1024, verdict(ro, 65536)
}'
