'use strict';
// Writes the expenses of an expenses.db as a HomeBank file (.xhb), so that HomeBank opens the
// same data the program does: one account, the vendors as payees, the categories, one
// operation per expense (an outgoing amount, its date as a day number counted from 1 January
// of year 1 as GLib's julian days are, the payment method as HomeBank's payment mode, the
// notes as its memo). The business's currency becomes the file's one currency.
//
//   node bench/homebank-file.js EXPENSES_DB OUT.xhb
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');

// HomeBank's payment modes: 1 credit card, 2 cheque, 3 cash, 4 transfer, 0 none.
const PAYMODE = { Card: 1, Cheque: 2, Cash: 3, 'Bank transfer': 4 };

function xmlAttr(v) {
  return String(v ?? '').replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;').replace(/[\t\n\r]/g, (c) => `&#${c.charCodeAt(0)};`);
}

// Days since 1 January of year 1 (day 1), proleptic Gregorian: GLib's julian day number.
const JULIAN_1970_01_01 = 719163;
function julianDay(isoDate) {
  const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(isoDate || '');
  if (!m) return null;
  return Date.UTC(Number(m[1]), Number(m[2]) - 1, Number(m[3])) / 86400000 + JULIAN_1970_01_01;
}

function query(db, sql) {
  const out = execFileSync('sqlite3', ['-json', db, sql], { maxBuffer: 1 << 30, encoding: 'utf8' });
  return out.trim() ? JSON.parse(out) : [];
}

function homeBankXml(db) {
  const [biz] = query(db, 'SELECT name, currency FROM business WHERE id = 1');
  const rows = query(db, `SELECT expense_date, category, vendor, amount, payment_method, notes
                          FROM expenses ORDER BY expense_date, id`);
  const keys = (values) => {
    const map = new Map();
    for (const v of values) if (v && !map.has(v)) map.set(v, map.size + 1);
    return map;
  };
  const payees = keys(rows.map((r) => r.vendor));
  const cats = keys(rows.map((r) => r.category));
  const iso = (biz && biz.currency) || 'USD';
  const out = [
    '<?xml version="1.0"?>',
    '<homebank v="1.4" d="050602">',
    `<properties title="${xmlAttr(biz && biz.name)}" curr="1" auto_smode="1" auto_weekday="1"/>`,
    `<cur key="1" flags="0" iso="${xmlAttr(iso)}" name="${xmlAttr(iso)}" symb="${xmlAttr(iso === 'USD' ? '$' : iso)}"`
      + ' syprf="1" dchar="." gchar="," frac="2" rate="0" mdate="0"/>',
    '<account key="1" pos="1" type="1" curr="1" name="Business" initial="0" minimum="0"/>',
  ];
  for (const [name, key] of payees) out.push(`<pay key="${key}" name="${xmlAttr(name)}"/>`);
  for (const [name, key] of cats) out.push(`<cat key="${key}" name="${xmlAttr(name)}"/>`);
  for (const r of rows) {
    const date = julianDay(r.expense_date);
    if (date === null) continue;
    const attrs = [`date="${date}"`, `amount="${-Number(r.amount || 0)}"`, 'account="1"',
      `paymode="${PAYMODE[r.payment_method] || 0}"`, 'st="0"'];
    if (payees.has(r.vendor)) attrs.push(`payee="${payees.get(r.vendor)}"`);
    if (cats.has(r.category)) attrs.push(`category="${cats.get(r.category)}"`);
    if (r.notes) attrs.push(`wording="${xmlAttr(r.notes)}"`);
    out.push(`<ope ${attrs.join(' ')}/>`);
  }
  out.push('</homebank>', '');
  return out.join('\n');
}

function writeHomeBankFile(db, file) {
  fs.writeFileSync(file, homeBankXml(db));
}

module.exports = { writeHomeBankFile, julianDay };

if (require.main === module) {
  const [db, file] = process.argv.slice(2);
  if (!db || !file) {
    console.error('usage: node bench/homebank-file.js EXPENSES_DB OUT.xhb');
    process.exit(2);
  }
  writeHomeBankFile(db, file);
}
