// Amounts as the page shows them: the business's currency symbol and two decimals.
'use strict';

const SYM = {
  USD: '$', EUR: '€', GBP: '£', CAD: 'C$', AUD: 'A$', NGN: '₦', ZAR: 'R', KES: 'KSh',
  GHS: 'GH₵', XOF: 'CFA', INR: '₹', MXN: 'MX$', BRL: 'R$', JPY: '¥', PHP: '₱'
};

// Built once: constructing a formatter per amount costs more than the rest of a redraw.
const moneyFormat = new Intl.NumberFormat(undefined, { minimumFractionDigits: 2, maximumFractionDigits: 2 });

function sym(code) {
  if (!code) return '$';
  // Own keys only: a stored code such as "constructor" must not pick up Object's members.
  return Object.prototype.hasOwnProperty.call(SYM, code) ? SYM[code] : String(code);
}

function cur() { return bizData.currency || 'USD'; }

function num(a) {
  if (typeof a === 'number') return a; // the host's amounts: no text round trip
  if (a === null || a === undefined || a === '') return 0;
  const n = parseFloat(a);
  return Number.isNaN(n) ? 0 : n;
}

function money(a) { return sym(cur()) + moneyFormat.format(num(a)); }
