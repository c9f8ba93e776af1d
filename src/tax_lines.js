// The expense form's tax lines and its other currency: the part of the form below the amount.
//
// Money here is whole cents in integers: the host works each line out (compute_tax_line) and
// converts a foreign amount (convert_amount), and the page only adds and subtracts cents, so what
// the form shows is what the host will store. With tax tracking off and no other currency the form
// shows neither part.
'use strict';

// "12.345" as cents, rounded half away from zero as the host rounds; null for no number.
function centsOf(text) {
  const m = /^\s*(-?)(\d*)(?:[.,](\d*))?\s*$/.exec(String(text === null || text === undefined ? '' : text));
  if (!m || (m[2] === '' && (m[3] === undefined || m[3] === ''))) return null;
  const decimals = (m[3] || '') + '000';
  let cents = Number(m[2] || '0') * 100 + Number(decimals.slice(0, 2));
  if (Number(decimals[2]) >= 5) cents += 1;
  return m[1] ? -cents : cents;
}

// The host's amounts are numbers to the cent.
function centsOfNumber(n) { return Math.round(Number(n) * 100); }

// Cents as the host writes them in its texts: 119.00, -0.05.
function centsText(cents) {
  const abs = Math.abs(cents);
  return (cents < 0 ? '-' : '') + Math.floor(abs / 100) + '.' + String(abs % 100).padStart(2, '0');
}

// The host's own words for lines that do not add up, said before the save is tried.
function linesDoNotAddUp(linesCents, amountCents) {
  return 'The tax lines add up to ' + centsText(linesCents) + ', not to the amount ' + centsText(amountCents);
}

// The page shows shares as percentages; the host keeps fractions and words its refusal for those.
const DEDUCTIBLE_PERCENT_OUT_OF_RANGE = 'The deductible share must be from 0 to 100 %';

const rateFormat = new Intl.NumberFormat(undefined, { maximumFractionDigits: 4 });
function rateText(rate) { return rateFormat.format(rate) + ' %'; }

function taxTracking() { return taxSettings.country !== null || taxSettings.rates.length > 0; }

function categoryDefaults(category) {
  const name = String(category || '').trim();
  const c = Object.prototype.hasOwnProperty.call(taxSettings.categories, name) ? taxSettings.categories[name] : null;
  return { rate: c && c.rate !== null ? c.rate : null, deductible: c && c.deductible !== null ? c.deductible : null };
}

const taxForm = (function () {
  // Each line: its rate, net and tax in cents, and what the user chose by hand.
  let lines = [];
  let entry = 'gross';         // the lines' first amount: 'gross' (as on most receipts) or 'net'
  let shown = false;           // the tax part is drawn
  let foreign = false;         // the other-currency part is drawn
  let hadDetails = false;      // the expense was stored with details: saving must replace them
  let pending = new Set();     // the host's answers still awaited
  let scannedLines = null;     // a scan's lines in its own currency, converted while untouched
  let reads = 0;

  function typedAny() { return lines.some(function (l) { return l.rateTyped || l.baseTyped || l.taxTyped; }); }
  function amountCents() { return centsOf(el('fAmount').value); }

  function lineHtml(line, i) {
    const rates = taxSettings.rates.slice();
    if (rates.indexOf(line.rate) < 0) rates.push(line.rate);
    const options = rates.map(function (r) {
      return html`<option value="${r}"${r === line.rate ? raw(' selected') : ''}>${rateText(r)}</option>`;
    });
    const base = entry === 'gross' ? line.net + line.tax : line.net;
    return html`<tr data-line="${i}">
      <td><select id="taxRate${i}" class="tax-rate" aria-label="Rate of line ${i + 1}">${options}</select></td>
      <td><input type="number" id="taxBase${i}" class="tax-base" step="0.01" min="0" aria-label="${entry === 'gross' ? 'Gross' : 'Net'} of line ${i + 1}" value="${centsText(base)}"></td>
      <td><input type="number" id="taxTax${i}" class="tax-tax" step="0.01" min="0" aria-label="Tax of line ${i + 1}" value="${centsText(line.tax)}"></td>
      <td><button type="button" class="btn btn-secondary btn-sm tax-remove" id="taxRemove${i}" aria-label="Remove line ${i + 1}">×</button></td>
      </tr>`;
  }

  function taxHtml(details) {
    const own = details && details.deductible !== null && details.deductible !== undefined ? String(Math.round(details.deductible * 1e6) / 1e4) : '';
    return html`<div class="tax-box" id="taxBox">
      <div class="tax-box__head"><h3 class="tax-box__title">Tax</h3>
      <label class="tax-box__entry">Lines entered
      <select id="taxEntry"><option value="gross"${entry === 'gross' ? raw(' selected') : ''}>with tax (gross)</option>
      <option value="net"${entry === 'net' ? raw(' selected') : ''}>before tax (net)</option></select></label></div>
      <table class="tax-lines"><thead><tr><th scope="col">Rate</th><th scope="col" id="taxBaseHead">${entry === 'gross' ? 'Gross' : 'Net'}</th>
      <th scope="col">Tax</th><th scope="col"><span class="visually-hidden">Remove</span></th></tr></thead>
      <tbody id="taxLines"></tbody></table>
      <div class="tax-box__foot"><button type="button" class="btn btn-secondary btn-sm" id="taxAdd">+ Add a rate</button>
      <span class="tax-sum" id="taxSum" role="status"></span></div>
      <div class="tax-box__share"><label for="taxDeductible">Deductible share of the tax (%)</label>
      <input type="number" id="taxDeductible" min="0" max="100" step="any" value="${own}"></div>
      </div>`;
  }

  function foreignHtml(original) {
    const o = original || { amount: '', currency: '', rate: '' };
    return html`<div class="currency-box" id="currencyBox">
      <div class="currency-box__head"><h3 class="tax-box__title">Paid in another currency</h3>
      <button type="button" class="btn btn-secondary btn-sm" id="currencyOff">Business currency only</button></div>
      <div class="currency-box__fields">
      <div><label for="fOrigAmount">Original amount</label><input type="number" id="fOrigAmount" step="0.01" min="0" value="${o.amount === '' ? '' : String(o.amount)}"></div>
      <div><label for="fOrigCurrency">Currency</label><input type="text" id="fOrigCurrency" maxlength="3" autocomplete="off" placeholder="e.g. CHF" value="${o.currency}"></div>
      <div><label for="fRate">Rate of exchange</label><input type="number" id="fRate" step="any" min="0" value="${o.rate === '' ? '' : String(o.rate)}"></div>
      </div>
      <p class="currency-box__note" id="currencyNote" role="status"></p>
      </div>`;
  }

  // The markup below the amount: nothing at all with tax tracking off and no other currency.
  function sectionHtml(details) {
    const original = details && details.original ? details.original : null;
    // Details stored while tax was tracked stay in view (and saved) after it is turned off.
    const withTax = taxTracking() || (details && (details.tax.length > 0 || details.deductible !== null));
    return html`<div id="taxParts">${original ? foreignHtml(original) : ''}${withTax ? taxHtml(details) : ''}</div>`;
  }

  // The form head's offer of another currency, while its part is not drawn.
  function offerHtml(details) {
    return details && details.original ? '' :
      html`<button type="button" class="btn btn-secondary btn-sm" id="currencyOn">Another currency…</button>`;
  }

  function drawLines() {
    el('taxLines').innerHTML = html`${lines.map(lineHtml)}`;
    el('taxBaseHead').textContent = entry === 'gross' ? 'Gross' : 'Net';
    showSum();
  }

  function showSum() {
    if (!el('taxSum')) return;
    const sum = lines.reduce(function (s, l) { return s + l.net + l.tax; }, 0);
    const amount = amountCents();
    let text = '';
    if (lines.length && amount !== null) text = sum === amount ? 'The tax lines add up to the amount' : linesDoNotAddUp(sum, amount);
    el('taxSum').textContent = text;
    el('taxSum').classList.toggle('tax-sum--off', text !== '' && sum !== amount);
    const share = el('taxDeductible');
    const d = categoryDefaults(el('fCat').value).deductible;
    share.placeholder = d === null ? 'all of it' : 'category: ' + rateFormat.format(d * 100);
  }

  // Every host answer still out is kept, so that the save waits for them.
  function track(promise) {
    pending.add(promise);
    promise.then(function () { pending.delete(promise); }, function () { pending.delete(promise); });
    return promise;
  }

  function say(text) { if (el('taxSum')) el('taxSum').textContent = text; }

  // Works line `i` out from the amount the user gave, in the mode of entry unless `mode` is given.
  async function compute(i, baseText, mode = entry) {
    const line = lines[i];
    const value = Number(baseText);
    if (baseText === '' || !Number.isFinite(value)) return;
    const ask = { rate: line.rate };
    ask[mode] = value;
    const read = ++line.reads;
    let answer;
    try {
      answer = await track(DB.computeTaxLine(ask));
    } catch (err) {
      say(errorText(err));
      return;
    }
    if (lines[i] !== line || read !== line.reads) return;
    line.net = centsOfNumber(answer.net);
    line.tax = centsOfNumber(answer.tax);
    const tax = el('taxTax' + i);
    if (tax && document.activeElement !== tax) tax.value = centsText(line.tax);
    showSum();
  }

  function newLine(rate) { return { rate: rate, net: 0, tax: 0, rateTyped: false, baseTyped: false, taxTyped: false, reads: 0 }; }

  // A single line nobody changed follows the amount and the category.
  async function follow() {
    if (!el('taxLines') || lines.length !== 1 || typedAny() || scannedLines) return;
    const rate = categoryDefaults(el('fCat').value).rate;
    if (rate !== null && rate !== lines[0].rate) {
      lines[0].rate = rate;
      drawLines();
    }
    const amount = el('fAmount').value;
    if (amount === '') return;
    // The amount is the gross, whichever way the lines are entered.
    await compute(0, amount, 'gross');
    const base = el('taxBase0');
    if (base && document.activeElement !== base) base.value = centsText(entry === 'gross' ? lines[0].net + lines[0].tax : lines[0].net);
  }

  function onLineInput(event) {
    const row = event.target.closest('tr[data-line]');
    if (!row) return;
    const i = Number(row.dataset.line);
    const line = lines[i];
    const t = event.target;
    if (event.type === 'input' && t.tagName === 'INPUT') fieldTyped(event);
    if (t.classList.contains('tax-rate')) {
      line.rate = Number(t.value);
      line.rateTyped = true;
      const base = el('taxBase' + i).value;
      compute(i, base);
    } else if (t.classList.contains('tax-base')) {
      line.baseTyped = true;
      scannedLines = null;
      compute(i, t.value);
    } else if (t.classList.contains('tax-tax')) {
      // The receipt's own tax: the net keeps the gross as entered, or stays as entered.
      const tax = centsOf(t.value);
      if (tax === null) return;
      line.taxTyped = true;
      scannedLines = null;
      line.reads++; // an answer still out would overwrite what was typed
      if (entry === 'gross') {
        const gross = centsOf(el('taxBase' + i).value);
        if (gross !== null) line.net = gross - tax;
      }
      line.tax = tax;
      showSum();
    }
  }

  function onClick(event) {
    const t = event.target;
    if (t.id === 'taxAdd') {
      const line = newLine(taxSettings.rates.length ? taxSettings.rates[0] : 0);
      line.rateTyped = true;
      lines.push(line);
      drawLines();
      el('taxBase' + (lines.length - 1)).focus();
    } else if (t.classList.contains('tax-remove')) {
      const i = Number(t.closest('tr[data-line]').dataset.line);
      lines.splice(i, 1);
      drawLines();
      (el('taxRemove' + Math.min(i, lines.length - 1)) || el('taxAdd')).focus();
    } else if (t.id === 'currencyOn') {
      openForeign(null);
      el('fOrigAmount').focus();
    } else if (t.id === 'currencyOff') {
      closeForeign();
    }
  }

  function onEntry() {
    entry = el('taxEntry').value;
    drawLines();
  }

  function openForeign(original) {
    if (foreign) return;
    foreign = true;
    const offer = el('currencyOn');
    if (offer) offer.remove();
    el('taxParts').insertAdjacentHTML('afterbegin', String(foreignHtml(original)));
    el('fAmount').readOnly = true;
    for (const id of ['fOrigAmount', 'fOrigCurrency', 'fRate']) el(id).addEventListener('input', onForeignInput);
    el('fOrigCurrency').addEventListener('input', suggestRate);
  }

  function closeForeign() {
    foreign = false;
    el('currencyBox').remove();
    el('fAmount').readOnly = false;
    el('scanBtn').insertAdjacentHTML('beforebegin', String(offerHtml(null)));
    el('fAmount').focus();
  }

  function onForeignInput(event) {
    fieldTyped(event);
    if (event.target.id === 'fRate') delete event.target.dataset.suggested;
    if (event.target.id === 'fOrigCurrency') event.target.value = event.target.value.toUpperCase();
    convert();
  }

  // The amount is the original at its rate, as the host rounds it.
  async function convert() {
    const read = ++reads;
    const amount = el('fOrigAmount').value;
    const rate = el('fRate').value;
    const note = el('currencyNote');
    if (amount === '' || rate === '') {
      note.textContent = '';
      return;
    }
    let answer;
    try {
      answer = await track(DB.convertAmount(Number(amount), Number(rate)));
    } catch (err) {
      if (read === reads && el('currencyNote')) note.textContent = errorText(err);
      return;
    }
    if (read !== reads || !el('currencyNote')) return;
    el('fAmount').value = String(answer);
    const code = el('fOrigCurrency').value || '?';
    const suggested = el('fRate').dataset.suggested === code ? 'The last rate used for ' + code + ': ' : '';
    note.textContent = suggested + code + ' ' + amount + ' × ' + rate + ' = ' + money(answer);
    if (scannedLines) await applyScannedLines();
    else await follow();
    showSum();
  }

  // The last rate used for the currency, while the user has not given one.
  async function suggestRate() {
    const code = el('fOrigCurrency').value;
    const rate = el('fRate');
    if (!/^[A-Z]{3}$/.test(code) || rate.dataset.typed !== undefined) return;
    let last = null;
    try {
      last = await track(DB.lastExchangeRate(code));
    } catch (err) {
      return;
    }
    if (el('fOrigCurrency') && el('fOrigCurrency').value === code && rate.dataset.typed === undefined && last !== null) {
      rate.value = String(last);
      rate.dataset.suggested = code;
      await convert();
    }
  }

  // A scan's lines, converted to the business currency when it was paid in another.
  async function applyScannedLines() {
    const from = scannedLines;
    let converted = from;
    if (foreign) {
      const rate = Number(el('fRate').value);
      if (!(rate > 0)) return;
      try {
        converted = await Promise.all(from.map(async function (l) {
          const net = await track(DB.convertAmount(l.net, rate));
          const tax = await track(DB.convertAmount(l.tax, rate));
          return { rate: l.rate, net: net, tax: tax };
        }));
      } catch (err) {
        say(errorText(err));
        return;
      }
    }
    if (scannedLines !== from) return;
    lines = converted.map(function (l) {
      const line = newLine(l.rate);
      line.net = centsOfNumber(l.net);
      line.tax = centsOfNumber(l.tax);
      return line;
    });
    drawLines();
  }

  // After drawForm put sectionHtml and offerHtml into the form.
  function wire(details, isNew) {
    pending = new Set();
    scannedLines = null;
    foreign = false;
    hadDetails = !!details;
    entry = 'gross';
    lines = details ? details.tax.map(function (l) {
      const line = newLine(l.rate);
      line.net = centsOfNumber(l.net);
      line.tax = centsOfNumber(l.tax);
      line.rateTyped = line.baseTyped = line.taxTyped = true; // stored: the user's own
      return line;
    }) : [];
    const card = el('mainArea').querySelector('.form-card');
    card.addEventListener('click', onClick);
    shown = !!el('taxBox');
    if (shown) {
      el('taxLines').addEventListener('input', onLineInput);
      el('taxLines').addEventListener('change', onLineInput);
      el('taxEntry').addEventListener('change', onEntry);
      el('taxDeductible').addEventListener('input', fieldTyped);
      if (isNew && !details && taxTracking()) {
        const rate = categoryDefaults(el('fCat').value).rate;
        lines.push(newLine(rate !== null ? rate : taxSettings.rates[0]));
      }
      drawLines();
    }
    el('fAmount').addEventListener('input', function () { follow(); showSum(); });
    el('fCat').addEventListener('input', function () { follow(); if (shown) showSum(); });
    if (details && details.original) {
      openForeign(details.original);
      el('fRate').dataset.typed = '';
    }
  }

  async function settled() {
    while (pending.size) await Promise.allSettled(Array.from(pending));
  }

  // What stops the save, said before it is tried, once every line is worked out; '' for nothing.
  async function problem() {
    await settled();
    const share = el('taxDeductible');
    if (share && share.value !== '' && !(Number(share.value) >= 0 && Number(share.value) <= 100)) {
      return DEDUCTIBLE_PERCENT_OUT_OF_RANGE;
    }
    const amount = amountCents();
    const sum = lines.reduce(function (s, l) { return s + l.net + l.tax; }, 0);
    if (lines.length && amount !== null && sum !== amount) return linesDoNotAddUp(sum, amount);
    return '';
  }

  // The details to save with the expense, or null when it has none and never had.
  async function details() {
    await settled();
    const share = el('taxDeductible');
    const deductible = share && share.value !== '' ? Number(share.value) / 100 : null;
    const original = foreign ? {
      amount: Number(el('fOrigAmount').value), currency: el('fOrigCurrency').value.toUpperCase(), rate: Number(el('fRate').value)
    } : null;
    if (!lines.length && deductible === null && !original && !hadDetails) return null;
    return {
      tax: lines.map(function (l) { return { rate: l.rate, net: l.net / 100, tax: l.tax / 100 }; }),
      deductible: deductible,
      original: original
    };
  }

  // A scan's tax lines and currency, where the user has typed nothing of them; doubtful ones marked.
  async function fillFromScan(scan) {
    const fields = scan.fields || {};
    const confidence = scan.confidence || {};
    const code = typeof fields.currency === 'string' ? fields.currency.toUpperCase() : '';
    const amountInput = el('fAmount');
    if (code && code !== cur() && fields.amount !== null && fields.amount !== undefined &&
        amountInput.dataset.typed === undefined) {
      openForeign(null);
      const fill = [['fOrigAmount', String(fields.amount), 'amount'], ['fOrigCurrency', code, 'currency']];
      for (const [id, value, name] of fill) {
        const input = el(id);
        if (input.dataset.typed !== undefined || (input.value !== '' && input.value !== value)) continue;
        input.value = value;
        if (!(confidence[name] >= SURE_CONFIDENCE)) markUnsure(input);
      }
      // The scanned amount is the original one: the amount follows its conversion.
      amountInput.classList.remove('scan-unsure');
      const note = el('fAmountCheck');
      if (note) note.remove();
      amountInput.value = '';
      await suggestRate();
      await convert();
    }
    const tax = Array.isArray(fields.tax) ? fields.tax : [];
    if (shown && tax.length && !typedAny()) {
      scannedLines = tax;
      await applyScannedLines();
      if (!(confidence.tax >= SURE_CONFIDENCE)) {
        lines.forEach(function (_, i) { markUnsure(el('taxTax' + i)); });
      }
    }
  }

  return { sectionHtml: sectionHtml, offerHtml: offerHtml, wire: wire, problem: problem, details: details, fillFromScan: fillFromScan };
})();

// Whether the last save carried details, so the list's original amounts are read again after it.
let savedDetails = false;

// Saves the form's expense: with its details when it has any (or had), else as before; a draft's
// as a new expense with the draft's file as its receipt. Answers what the host answered (the id).
async function saveExpenseRecord(expense, draftId) {
  const details = await taxForm.details();
  savedDetails = details !== null;
  if (draftId) return DB.saveDraft(draftId, expense, details);
  if (details === null) return DB.saveExpense(expense);
  return DB.saveExpenseWithDetails(expense, details);
}

// The host's answer for the original amounts after a save that may have changed them, else none.
function marksAfterSave() { return savedDetails ? DB.expenseDetailMarks() : undefined; }
