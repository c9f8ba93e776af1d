#!/usr/bin/env python3
# Receipt scanning: per-field accuracy and time per file of `expenses-cmd scan_receipt` over fresh
# fixtures (bench/scan_fixtures.py: nine countries' receipts as clean pictures, phone photos,
# thermal paper on its side and long till rolls, digital PDFs, e-invoices, and one 80-megapixel
# photo), beside the plain `tesseract` command and `tesseract --psm 6` on the same pictures in the
# same run.
#   bench/scan-bench.py [EXPENSES_CMD] [RECEIPTS_PER_COUNTRY]     (default build/dev/cmd/expenses-cmd, 3)
import json
import os
import re
import resource
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def timed(command):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    done = subprocess.run(command, capture_output=True, text=True)
    elapsed = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return done, elapsed, max(after.ru_maxrss, before.ru_maxrss)


def norm(s):
    return re.sub(r'[^a-z0-9]', '', (s or '').lower())


def same_tax(found, want):
    key = lambda t: (round(t.get('rate') or 0, 3), round(t.get('tax') or 0, 2))
    return sorted(map(key, found)) == sorted(map(key, want))


def main():
    cmd = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, 'build/dev/cmd/expenses-cmd')
    per_country = sys.argv[2] if len(sys.argv) > 2 else '3'
    with tempfile.TemporaryDirectory(prefix='scan-bench-') as work:
        fixtures = os.path.join(work, 'fixtures')
        subprocess.run([sys.executable, os.path.join(ROOT, 'bench/scan_fixtures.py'), fixtures, per_country],
                       check=True)
        with open(os.path.join(fixtures, 'truth.json'), encoding='utf-8') as f:
            truth = json.load(f)
        db = os.path.join(work, 'bench.db')
        fields = ('amount', 'expense_date', 'vendor', 'tax', 'currency')
        groups = {}
        ours_total = tess_total = block_total = 0.0
        failures = []
        for name, want in sorted(truth.items()):
            path = os.path.join(fixtures, name)
            done, ours, _ = timed([cmd, '--open', path, db, 'scan_receipt'])
            group = want['kind'] if want['kind'] != 'picture' else 'picture-' + want['variant']
            g = groups.setdefault(group, dict(n=0, time=0.0, tess=0.0, block=0.0, **{k: 0 for k in fields}))
            g['n'] += 1
            g['time'] += ours
            if want['kind'] == 'picture':
                _, tess, _ = timed(['tesseract', path, 'stdout'])
                # As one block of lines (--psm 6), as the scan reads: plain tesseract finds the
                # page's layout and on a receipt leaves most prices out, which reads faster.
                _, block, _ = timed(['tesseract', path, 'stdout', '--psm', '6'])
                g['tess'] += tess
                g['block'] += block
                ours_total += ours
                tess_total += tess
                block_total += block
            if done.returncode != 0:
                failures.append('%s: %s' % (name, done.stderr.strip()))
                continue
            got = json.loads(done.stdout)['fields']
            ok = dict(amount=got['amount'] is not None and abs(got['amount'] - want['amount']) < 0.005,
                      expense_date=got['expense_date'] == want['expense_date'],
                      vendor=norm(got['vendor']) == norm(want['vendor']),
                      tax=same_tax(got['tax'], want['tax']), currency=got['currency'] == want['currency'])
            for k in fields:
                g[k] += ok[k]
            if not all(ok.values()):
                # What was read beside what the receipt says, for each field missed.
                failures.append('%s: %s' % (name, '; '.join('%s %s, not %s' % (k, json.dumps(got[k], ensure_ascii=False),
                                                                                 json.dumps(want[k], ensure_ascii=False))
                                                            for k in fields if not ok[k])))
        print('%-18s %4s %7s %7s %7s %7s %7s %9s %9s %9s' %
              ('kind', 'n', 'total', 'date', 'vendor', 'tax', 'curr.', 's/file', 'tess s', 'psm 6 s'))
        all_n = 0
        sums = {k: 0 for k in fields}
        for group, g in sorted(groups.items()):
            all_n += g['n']
            for k in fields:
                sums[k] += g[k]
            print('%-18s %4d %6.0f%% %6.0f%% %6.0f%% %6.0f%% %6.0f%% %9.3f %9s %9s' % (
                group, g['n'], *(100 * g[k] / g['n'] for k in fields), g['time'] / g['n'],
                '%.3f' % (g['tess'] / g['n']) if g['tess'] else '-',
                '%.3f' % (g['block'] / g['n']) if g['block'] else '-'))
        print('%-18s %4d %6.0f%% %6.0f%% %6.0f%% %6.0f%% %6.0f%%' % ('all', all_n, *(100 * sums[k] / all_n for k in fields)))
        if tess_total:
            pictures = sum(g['n'] for k, g in groups.items() if k.startswith('picture'))
            print('pictures: %.3f s per file, tesseract %.3f s: ratio %.2f; tesseract --psm 6 %.3f s: ratio %.2f' % (
                ours_total / pictures, tess_total / pictures, ours_total / tess_total, block_total / pictures,
                ours_total / block_total))
        # An 80-megapixel phone photo: time and the process's peak memory.
        big = os.path.join(work, 'big.jpg')
        # Debian's ImageMagick policy allows 256 MiB of pixels; this picture needs more, here only.
        with open(os.path.join(work, 'policy.xml'), 'w') as f:
            f.write('<policymap><policy domain="resource" name="memory" value="2GiB"/>'
                    '<policy domain="resource" name="map" value="4GiB"/>'
                    '<policy domain="resource" name="disk" value="8GiB"/></policymap>\n')
        subprocess.run(['convert', '-size', '10328x7760', 'xc:white', '-font', 'DejaVu-Sans-Mono', '-pointsize',
                        '160', '-annotate', '+600+900',
                        'HARBOUR BOOKS\n\n12/03/2024\nMAP 12.50\nGUIDE 20.00\nTOTAL 32.50 GBP\nCASH 40.00\nCHANGE 7.50',
                        '-colorspace', 'Gray', '-quality', '80', big], check=True,
                       env=dict(os.environ, MAGICK_CONFIGURE_PATH=work))
        done, elapsed, _ = timed(['/usr/bin/time', '-f', '%M', cmd, '--open', big, db, 'scan_receipt'])
        rss = done.stderr.strip().splitlines()[-1] if done.stderr.strip() else '?'
        amount = json.loads(done.stdout)['fields']['amount'] if done.returncode == 0 else done.stderr
        print('80-megapixel photo: %.2f s, peak %s MB, total read %s' % (
            elapsed, int(rss) // 1024 if rss.isdigit() else rss, amount))
        if failures:
            print('\nmissed:')
            for line in failures:
                print('  ' + line)


if __name__ == '__main__':
    main()
