// The import preview: the lines of a CSV file the user picked, what each would become, which
// are kept, the column mapping, the date order and whether amounts are charges; "Import N
// expenses" writes the kept ones.
//
// A bank file may hold 100,000 lines: the table shows one page of them at a time while the
// selection of every line lives here, one flag per line.
'use strict';

const importView = (function () {
  const PAGE_SIZE = 200;
  const FIELDS = [['date', 'Date'], ['vendor', 'Vendor'], ['amount', 'Amount'], ['debit', 'Debit (money out)'],
    ['credit', 'Credit (money in)'], ['fee', 'Fee'], ['direction', 'Direction (in or out)'], ['category', 'Category'],
    ['payment_method', 'Payment method'], ['notes', 'Notes']];

  let preview = null;   // the host's preview_import answer
  let selected = null;  // Uint8Array: 1 where the line will be imported
  let page = 0;
  let busy = false;
  let asked = 0;        // the newest re-preview: an older answer arriving late is dropped

  function rows() { return preview ? preview.rows : []; }
  function selectable(row) { return row.expense !== null && row.error === null; }
  function selectedCount() {
    let n = 0;
    for (let i = 0; i < selected.length; i++) n += selected[i];
    return n;
  }
  // A statement (OFX, QIF, CAMT, MT940) names its fields itself: there is no mapping to choose.
  function hasColumns() { return !preview.format || preview.format === 'CSV'; }
  function pageCount() { return Math.max(1, Math.ceil(rows().length / PAGE_SIZE)); }

  // Money in and lines already stored (or repeated in the file) are shown but left out until
  // the user picks them; lines that cannot be read can never be picked.
  function take(answer) {
    preview = answer;
    selected = new Uint8Array(answer.rows.length);
    answer.rows.forEach(function (row, i) {
      selected[i] = selectable(row) && !row.income && !row.payment && !row.duplicate ? 1 : 0;
    });
    page = Math.min(page, pageCount() - 1);
  }

  function mappingSelect(field, label) {
    const chosen = preview.mapping[field];
    const options = [html`<option value=""${chosen === null ? raw(' selected') : ''}>—</option>`].concat(
      preview.columns.map(function (name, i) {
        return html`<option value="${i}"${chosen === i ? raw(' selected') : ''}>${name || 'Column ' + (i + 1)}</option>`;
      }));
    return html`<div><label for="impMap_${field}">${label}</label>
      <select id="impMap_${field}" data-field="${field}">${options}</select></div>`;
  }

  function dateOrderSelect() {
    const order = preview.date_order;
    const first = order === 'ask' ? 'Choose…' : 'As the file shows';
    const option = function (value, text) {
      return html`<option value="${value}"${(order || '') === value ? raw(' selected') : ''}>${text}</option>`;
    };
    return html`<div><label for="impDateOrder">Date order</label><select id="impDateOrder">
      ${order === 'day_first' || order === 'month_first' ? '' : option('', first)}
      ${option('day_first', 'Day first (31/12/2024)')}${option('month_first', 'Month first (12/31/2024)')}
      </select></div>`;
  }

  // A bank's file with one amount column: whether its positive amounts are charges (a card).
  function chargesSwitch() {
    if (preview.charges !== true && preview.charges !== false) return '';
    return html`<div><label class="import-switch" for="impCharges"><input type="checkbox" id="impCharges"${preview.charges ? raw(' checked') : ''}>
      Amounts are charges</label></div>`;
  }

  // The choices kept from the last import of this bank's layout, and the way back to the defaults.
  function rememberedNote() {
    if (!preview.remembered) return '';
    return html`<p id="impRemembered">Read as this bank's file was imported last time.
      <button type="button" class="btn btn-secondary btn-sm" id="impReset">Reset</button></p>`;
  }

  // What the statement says beside the amount: the original amount paid in another currency, and
  // the tax its lines carry, both imported with the line.
  function detailsHtml(row) {
    const d = row.details;
    if (!d) return '';
    const parts = [];
    if (d.original) parts.push(html`<br><span class="import-detail">${originalText(d.original)}</span>`);
    for (const t of d.tax || []) parts.push(html`<br><span class="import-detail">tax ${t.rate}% ${money(t.tax)}</span>`);
    return parts;
  }

  // Why a column's values were left out of this line (the line itself is imported).
  function warningsHtml(row) {
    return (row.warnings || []).map(function (w) { return html`<br><span class="import-warning">${w}</span>`; });
  }

  function rowHtml(row, i) {
    const line = row.line;
    const box = html`<input type="checkbox" class="import-check" data-row="${i}" aria-label="Import line ${line}"
      ${selected[i] ? raw(' checked') : ''}${selectable(row) ? '' : raw(' disabled')}>`;
    if (!selectable(row)) {
      return html`<tr class="import-row import-row--error"><td>${box}</td><td>${line}</td>
        <td colspan="5">${row.error}</td></tr>`;
    }
    const e = row.expense;
    const tags = [];
    if (row.payment) tags.push(html`<span class="cat-pill">Card payment</span>`);
    else if (row.income) tags.push(html`<span class="cat-pill">Money in</span>`);
    if (row.duplicate) tags.push(html`<span class="cat-pill">Duplicate</span>`);
    // A vendor met before brings its category and payment method; both stay editable here.
    const field = function (name, label) {
      return html`<input type="text" class="import-field" data-row="${i}" data-field="${name}" value="${e[name]}"
        aria-label="${label} of line ${line}">`;
    };
    return html`<tr class="import-row"><td>${box}</td><td>${line}</td><td class="import-date">${e.expense_date}</td>
      <td>${e.vendor}${tags}${warningsHtml(row)}</td><td class="import-amount">${money(e.amount)}${row.fee ? html`<br>fee ${money(row.fee)}` : ''}${detailsHtml(row)}</td>
      <td>${field('category', 'Category')}</td><td>${field('payment_method', 'Payment method')}</td></tr>`;
  }

  function draw() {
    const all = rows();
    const from = page * PAGE_SIZE;
    const to = Math.min(all.length, from + PAGE_SIZE);
    const shown = [];
    for (let i = from; i < to; i++) shown.push(rowHtml(all[i], i));
    const n = selectedCount();
    el('mainArea').innerHTML = html`
      <div class="form-card">
      <h2>Import ${preview.format || 'CSV'}</h2>
      <div class="grid2 import-mapping">${hasColumns() ? FIELDS.map(function ([field, label]) { return mappingSelect(field, label); }) : ''}
      ${dateOrderSelect()}${chargesSwitch()}</div>${rememberedNote()}
      </div>
      <div class="form-card">
      <h2 id="impCount">${n} of ${all.length} lines selected</h2>
      <table class="import-table"><thead><tr><th scope="col"><span class="visually-hidden">Import</span></th>
      <th scope="col">Line</th><th scope="col">Date</th><th scope="col">Vendor</th><th scope="col">Amount</th>
      <th scope="col">Category</th><th scope="col">Payment method</th></tr></thead><tbody>${shown}</tbody></table>
      <div class="import-pager">
      <button type="button" class="btn btn-secondary btn-sm" id="impPrev"${page === 0 ? raw(' disabled') : ''}>Previous</button>
      <span id="impPage">Lines ${all.length ? from + 1 : 0}–${to} of ${all.length}</span>
      <button type="button" class="btn btn-secondary btn-sm" id="impNext"${page >= pageCount() - 1 ? raw(' disabled') : ''}>Next</button>
      </div>
      </div>
      <div class="form-actions">
      <button type="button" class="btn btn-primary" id="impGo"${n === 0 || busy ? raw(' disabled') : ''}>Import ${n} expenses</button>
      <button type="button" class="btn btn-secondary" id="impCancel">Cancel</button>
      </div>`;
    el('mainArea').querySelector('.import-table').addEventListener('change', onCheck);
    if (hasColumns()) for (const [field] of FIELDS) el('impMap_' + field).addEventListener('change', repreview);
    el('impDateOrder').addEventListener('change', repreview);
    if (el('impCharges')) el('impCharges').addEventListener('change', repreview);
    if (el('impReset')) el('impReset').addEventListener('click', reset);
    el('impPrev').addEventListener('click', function () { turn(-1); });
    el('impNext').addEventListener('click', function () { turn(1); });
    el('impGo').addEventListener('click', importSelected);
    el('impCancel').addEventListener('click', leave);
  }

  // Redraws and puts the focus back on the control that had it, so the keyboard stays in place.
  function redraw() {
    const focused = document.activeElement && document.activeElement.id;
    draw();
    if (focused && el(focused)) el(focused).focus();
  }

  function countChanged() {
    const n = selectedCount();
    el('impCount').textContent = n + ' of ' + rows().length + ' lines selected';
    el('impGo').textContent = 'Import ' + n + ' expenses';
    el('impGo').disabled = n === 0 || busy;
  }

  function onCheck(event) {
    const box = event.target;
    if (box.classList.contains('import-field')) {
      rows()[Number(box.dataset.row)].expense[box.dataset.field] = box.value;
      return;
    }
    if (!box.classList.contains('import-check')) return;
    const i = Number(box.dataset.row);
    if (!selectable(rows()[i])) {
      box.checked = false;
      return;
    }
    selected[i] = box.checked ? 1 : 0;
    countChanged();
  }

  function turn(step) {
    page = Math.max(0, Math.min(pageCount() - 1, page + step));
    const id = step < 0 ? 'impPrev' : 'impNext';
    draw();
    // At the first or last page the button pressed is disabled: the other one takes the focus.
    const target = el(id).disabled ? el(step < 0 ? 'impNext' : 'impPrev') : el(id);
    if (!target.disabled) target.focus();
  }

  function chosenOptions() {
    const options = { again: true };
    if (hasColumns()) {
      const mapping = {};
      for (const [field] of FIELDS) {
        const value = el('impMap_' + field).value;
        mapping[field] = value === '' ? null : Number(value);
      }
      options.mapping = mapping;
    }
    const order = el('impDateOrder').value;
    if (order) options.date_order = order;
    if (el('impCharges')) options.charges = el('impCharges').checked;
    return options;
  }

  // The same file read again with the new mapping or date order; the dialog does not open again.
  function repreview() { return reread(chosenOptions()); }
  // "Reset": the kept choices are forgotten and the file is read with the defaults.
  function reset() { return reread({ again: true, reset_layout: true }); }

  // The lines may now read differently, so the selection starts again from the defaults.
  async function reread(options) {
    const mine = ++asked;
    let answer;
    try {
      answer = await DB.previewImport(options);
    } catch (err) {
      if (mine === asked) {
        showToast(errorText(err) || 'The file could not be read again');
        redraw();  // the controls go back to what the table shows
      }
      return;
    }
    if (mine !== asked || views.current !== 'import' || !answer) return;
    take(answer);
    redraw();
  }

  async function importSelected() {
    if (busy) return;
    const all = rows();
    const list = [];
    const ids = [];  // the bank's own ids, kept so that the lines are known when they come again
    const details = [];  // the tax lines and original amounts the statement gave
    for (let i = 0; i < all.length; i++) {
      if (selected[i]) {
        list.push(all[i].expense);
        ids.push(all[i].id || null);
        details.push(all[i].details || null);
      }
    }
    if (!list.length) return;
    busy = true;
    el('impGo').disabled = true;
    let written;
    try {
      written = await DB.importExpenses(list, ids.some(Boolean) ? ids : undefined,
        details.some(Boolean) ? details : undefined);
    } catch (err) {
      busy = false;
      if (views.current === 'import') countChanged();
      showToast(errorText(err) || 'Import failed');
      return;
    }
    busy = false;
    showToast('Imported ' + written + ', skipped ' + (all.length - written));
    preview = null;
    selected = null;
    views.show('summary');
    // Lines paid in another currency bring their original amounts to the list.
    await loadList(undefined, details.some(Boolean) ? DB.expenseDetailMarks() : undefined);
  }

  function leave() {
    preview = null;
    selected = null;
    views.show('summary');
  }

  // The More menu's "Import CSV…": the open dialog, then the preview. Cancelling the dialog
  // leaves the page as it was.
  async function start() {
    let answer;
    try {
      answer = await DB.previewImport({});
    } catch (err) {
      showToast(errorText(err) || 'The file could not be read');
      return;
    }
    if (!answer) return;
    page = 0;
    asked++;
    views.show('import', answer);
    const first = el('impMap_date') || el('impDateOrder');
    if (first) first.focus();
  }

  views.register('import', {
    keepsList: true,
    show: function (answer) {
      if (answer) take(answer);
      if (!preview) {
        views.show('summary');
        return;
      }
      draw();
    },
    // The data under it changed (a currency, a reload): the same lines, drawn again.
    refresh: function () {
      if (preview) redraw();
      else views.show('summary');
    }
  });

  moreMenu.handle('import', start);

  return { start: start, pageSize: PAGE_SIZE };
})();
