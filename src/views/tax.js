// The Tax view (More ▾ → Tax…): no tax tracking (the default), or a country's rates or the user's
// own, each category's default rate and the share of its tax that is deductible (meals 70 %).
// The host keeps and checks them (save_tax_settings); its refusals are shown as it words them.
'use strict';

// `answer` is the host's answer, when it was asked already.
async function loadTaxSettings(answer) {
  try {
    const settings = await (answer || DB.getTaxSettings());
    if (settings) setTaxSettings(settings);
  } catch (err) {
    console.error(err);
  }
}

const taxView = (function () {
  const OWN = 'own';        // the country choice for rates of the user's own, with no country
  let presets = null;       // the host's countries, read once
  let draft = null;         // what the view shows: {country, rates: [text], categories: [{name, rate, share}]}
  let committed = [];       // each rate as last given, which a category's default names
  let problem = '';
  let saving = false;

  function shareText(share) { return share === null ? '' : String(Math.round(share * 1e6) / 1e4); }

  // Every category the user could give defaults: the suggested ones, the ones in use, the ones set.
  function categoryNames() {
    const names = new Set();
    for (const o of document.querySelectorAll('#catDL option')) names.add(o.value);
    for (const e of expenses) if (e.category && e.category.trim()) names.add(e.category.trim());
    for (const name of Object.keys(taxSettings.categories)) names.add(name);
    return Array.from(names).sort(function (a, b) { return a.localeCompare(b); });
  }

  function draftOf(settings) {
    const tracking = settings.country !== null || settings.rates.length > 0;
    return {
      country: settings.country !== null ? settings.country : tracking ? OWN : '',
      rates: settings.rates.map(String),
      categories: categoryNames().map(function (name) {
        const c = settings.categories[name] || { rate: null, deductible: null };
        return { name: name, rate: c.rate === null ? '' : String(c.rate), share: shareText(c.deductible) };
      })
    };
  }

  function countryOptions() {
    const all = [['', 'No tax tracking'], [OWN, 'My own rates']].concat((presets || []).map(function (p) {
      return [p.country, p.name + ' (' + p.tax + ')'];
    }));
    return all.map(function ([value, text]) {
      return html`<option value="${value}"${value === draft.country ? raw(' selected') : ''}>${text}</option>`;
    });
  }

  function ratesHtml() {
    const rows = draft.rates.map(function (rate, i) {
      return html`<li><input type="number" id="taxSetRate${i}" class="tax-set-rate" data-i="${i}" min="0" max="100" step="any"
        aria-label="Rate ${i + 1} in percent" value="${rate}"> %
        <button type="button" class="btn btn-secondary btn-sm" data-remove="${i}" aria-label="Remove rate ${i + 1}">Remove</button></li>`;
    });
    return html`<h3>Rates</h3><ul class="tax-set-rates" id="taxSetRates">${rows}</ul>
      <button type="button" class="btn btn-secondary btn-sm" id="taxSetAdd">+ Add a rate</button>`;
  }

  function categoryOptions(c) {
    const choices = [''].concat(draft.rates.filter(function (r) { return r !== ''; }));
    if (c.rate !== '' && choices.indexOf(c.rate) < 0) choices.push(c.rate);
    return choices.map(function (r) {
      return html`<option value="${r}"${r === c.rate ? raw(' selected') : ''}>${r === '' ? '—' : rateText(Number(r))}</option>`;
    });
  }

  function categoriesHtml() {
    const rows = draft.categories.map(function (c, i) {
      return html`<tr><th scope="row">${c.name}</th>
        <td><select id="taxSetCatRate${i}" data-cat="${i}" class="tax-set-cat-rate" aria-label="Default rate for ${c.name}">${categoryOptions(c)}</select></td>
        <td><input type="number" id="taxSetCatShare${i}" data-cat="${i}" class="tax-set-cat-share" min="0" max="100" step="any"
        placeholder="100" aria-label="Deductible share for ${c.name} in percent" value="${c.share}"></td></tr>`;
    });
    return html`<h3>Categories</h3>
      <table class="report-table tax-set-cats"><thead><tr><th scope="col">Category</th><th scope="col">Default rate</th>
      <th scope="col">Deductible share of the tax (%)</th></tr></thead><tbody>${rows}</tbody></table>`;
  }

  // The categories' choices follow the rates as they are typed; the rest of the view stays, focus included.
  function refreshCategoryRates() {
    draft.categories.forEach(function (c, i) {
      const select = el('taxSetCatRate' + i);
      if (select) select.innerHTML = html`${categoryOptions(c)}`;
    });
  }

  function draw() {
    if (views.current !== 'tax') return;
    committed = draft.rates.slice();
    const tracking = draft.country !== '';
    el('mainArea').innerHTML = html`<div class="form-card tax-settings">
      <h2>Tax</h2>
      <div><label for="taxCountry">Tax tracking</label><select id="taxCountry">${countryOptions()}</select></div>
      ${tracking ? html`${ratesHtml()}${categoriesHtml()}` : html`<p class="report-note">Expenses are recorded without tax lines.</p>`}
      <p class="tax-set-problem" id="taxSetProblem" role="alert">${problem}</p>
      <div class="form-actions"><button type="button" class="btn btn-primary" id="taxSetSave"${saving ? raw(' disabled') : ''}>Save tax settings</button></div>
      </div>`;
    el('taxCountry').addEventListener('change', onCountry);
    el('taxSetSave').addEventListener('click', save);
    const card = el('mainArea').querySelector('.tax-settings');
    card.addEventListener('input', onInput);
    card.addEventListener('change', onInput);
    card.addEventListener('click', onClick);
  }

  function onCountry() {
    const country = el('taxCountry').value;
    const preset = (presets || []).find(function (p) { return p.country === country; });
    draft.country = country;
    // A country brings its rates; the user's own keep the ones there.
    if (preset) draft.rates = preset.rates.map(String);
    draw();
    el('taxCountry').focus();
  }

  function onInput(event) {
    const t = event.target;
    if (t.classList.contains('tax-set-rate')) {
      const i = Number(t.dataset.i);
      draft.rates[i] = t.value;
      // A renamed rate stays the default of the categories that had it, once its new value is
      // given (a field emptied on the way keeps them).
      if (event.type === 'change') {
        const before = committed[i];
        if (before !== '' && t.value !== '') for (const c of draft.categories) if (c.rate === before) c.rate = t.value;
        if (t.value !== '') committed[i] = t.value;
      }
      refreshCategoryRates();
    } else if (t.classList.contains('tax-set-cat-rate')) {
      draft.categories[Number(t.dataset.cat)].rate = t.value;
    } else if (t.classList.contains('tax-set-cat-share')) {
      draft.categories[Number(t.dataset.cat)].share = t.value;
    }
  }

  function redrawKeepingFocus(id) {
    draw();
    if (el(id)) el(id).focus();
  }

  function onClick(event) {
    const t = event.target;
    if (t.id === 'taxSetAdd') {
      draft.rates.push('');
      redrawKeepingFocus('taxSetRate' + (draft.rates.length - 1));
    } else if (t.dataset.remove !== undefined) {
      const i = Number(t.dataset.remove);
      const gone = draft.rates.splice(i, 1)[0];
      if (gone !== '') for (const c of draft.categories) if (c.rate === gone) c.rate = '';
      draw();
      el(draft.rates.length ? 'taxSetRate' + Math.min(i, draft.rates.length - 1) : 'taxSetAdd').focus();
    }
  }

  // The draft as the host takes it; a share is a percentage here and a fraction there.
  function settingsOf() {
    if (draft.country === '') return { country: null, rates: [], categories: {} };
    const categories = {};
    for (const c of draft.categories) {
      if (c.rate === '' && c.share === '') continue;
      if (c.share !== '' && !(Number(c.share) >= 0 && Number(c.share) <= 100)) return DEDUCTIBLE_PERCENT_OUT_OF_RANGE;
      categories[c.name] = { rate: c.rate === '' ? null : Number(c.rate), deductible: c.share === '' ? null : Number(c.share) / 100 };
    }
    return {
      country: draft.country === OWN ? null : draft.country,
      rates: draft.rates.filter(function (r) { return r !== ''; }).map(Number),
      categories: categories
    };
  }

  async function save() {
    if (saving) return;
    const settings = settingsOf();
    if (typeof settings === 'string') {
      problem = settings;
      draw();
      return;
    }
    saving = true;
    problem = '';
    draw();
    try {
      await DB.saveTaxSettings(settings);
      await loadTaxSettings();
    } catch (err) {
      problem = errorText(err) || 'The tax settings could not be saved';
      return;
    } finally {
      saving = false;
      draw();
    }
    draft = draftOf(taxSettings);
    draw();
    showToast('Tax settings saved');
  }

  async function show() {
    draft = draftOf(taxSettings);
    problem = '';
    draw();
    el('taxCountry').focus();
    if (presets) return;
    try {
      presets = await DB.taxPresets();
    } catch (err) {
      problem = errorText(err);
    }
    draw();
    if (el('taxCountry')) el('taxCountry').focus();
  }

  return { show: show };
})();

views.register('tax', { show: taxView.show });
moreMenu.handle('tax', function () { return views.show('tax'); });
