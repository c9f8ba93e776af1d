'use strict';
// The page in the real window: what a user does and sees, driven through WebDriver.
// PAGE_SHOTS=<folder> keeps screenshots of the main views there for a look by eye.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { By, Key } = require('selenium-webdriver');
const { startApp, makeDataHome, dataFolder, until, painted, engineName } = require('./harness');

// An English locale, so amounts are grouped the way the expected texts are written.
const ENV = { LANG: 'en_US.UTF-8' };

const pad = (n) => String(n).padStart(2, '0');
const now = new Date();
const TODAY = `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
const THIS_MONTH = TODAY.slice(0, 7);
const THIS_YEAR = TODAY.slice(0, 4);
// A day of this year outside this month (or of last year in January), and one long ago.
const EARLIER = now.getMonth() > 0 ? `${THIS_YEAR}-${pad(now.getMonth())}-15` : `${+THIS_YEAR - 1}-12-15`;
const LONG_AGO = '2019-05-04';

async function shot(app, name) {
  if (!process.env.PAGE_SHOTS) return;
  fs.mkdirSync(process.env.PAGE_SHOTS, { recursive: true });
  await painted(app);
  await app.screenshot(path.join(process.env.PAGE_SHOTS, `${name}.png`));
}

// Runs an async function body in the page and returns its result.
function inPage(app, body, ...args) {
  return app.driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     (async (...args) => { ${body} })(...Array.from(arguments).slice(0, -1)).then(done, (e) => done({ thrown: String(e) }));`,
    ...args);
}

async function seed(app, records) {
  for (const r of records) {
    const res = await app.invoke('save_expense', { expense: r });
    assert.ok(res.ok, JSON.stringify(res));
  }
  await inPage(app, 'await loadList();');
}

const $ = (app, css) => app.driver.findElement(By.css(css));
const texts = (app, css) => app.script(`return Array.from(document.querySelectorAll(${JSON.stringify(css)}), (e) => e.textContent)`);
const toast = (app) => app.script('return document.getElementById("toast").textContent');
const waitToast = (app, want) => until(`toast "${want}"`, async () => (await toast(app)) === want);

async function setFilters(app, { search = '', period = 'all', cat = '' }) {
  await app.script(`
    document.getElementById('searchInput').value = '';
    document.getElementById('periodFilter').value = arguments[0];
    document.getElementById('periodFilter').dispatchEvent(new Event('change'));
    document.getElementById('catFilter').value = arguments[1];
    document.getElementById('catFilter').dispatchEvent(new Event('change'));`, period, cat);
  if (search) await $(app, '#searchInput').sendKeys(search);
}

test('the page in the window', async (t) => {
  const app = await startApp({ env: ENV });
  t.after(() => app.quit());

  await t.test('an empty file starts with empty views', async () => {
    await until('the first draw', async () => (await texts(app, '#itemList'))[0] === 'No expenses match.');
    assert.deepEqual(await texts(app, '#catFilter option'), ['All categories']);
    assert.deepEqual(await texts(app, '.stat__n'), ['$0.00', '$0.00', '$0.00']);
    assert.deepEqual(await texts(app, '.stat__l'), ['This month', 'This year', 'All time']);
    assert.deepEqual(await texts(app, '.form-card h2'), ['By category · This month — $0.00', 'Last 6 months']);
    assert.equal(await $(app, '.form-card h2').getText(), 'BY CATEGORY · THIS MONTH — $0.00');
    assert.deepEqual(await texts(app, '.form-card > div:not(.barline)'), ['No expenses in this period.']);
    assert.deepEqual(await app.script('return Array.from(document.querySelectorAll(".barline__fill"), (f) => f.style.width)'),
      ['0%', '0%', '0%', '0%', '0%', '0%']);
    await shot(app, 'summary-empty');
  });

  await t.test('add, open, change and delete through the form', async () => {
    await $(app, '.topbar-actions .btn-primary').click();
    assert.equal(await $(app, '#fDate').getAttribute('value'), TODAY);
    assert.equal(await $(app, '.form-card h2').getText(), 'NEW EXPENSE');

    await $(app, '.form-actions .btn-primary').click();
    assert.equal(await toast(app), 'Enter an amount greater than 0');

    await $(app, '#fAmount').sendKeys('12.5');
    await $(app, '#fCat').sendKeys('Supplies');
    await $(app, '#fVendor').sendKeys('Office Depot');
    await $(app, '#fPay option[value="Card"]').click();
    await $(app, '#fNotes').sendKeys('toner');
    await shot(app, 'form-new');
    await $(app, '.form-actions .btn-primary').click();
    await waitToast(app, 'Expense saved');
    await until('the summary after saving', async () => (await texts(app, '#mainArea h2'))[0] === 'Expense summary');
    assert.deepEqual(await texts(app, '.item__vendor'), ['Office Depot']);
    assert.deepEqual(await texts(app, '.item__sub'), [`${TODAY} · Supplies`]);
    assert.deepEqual(await texts(app, '.item__amt'), ['$12.50']);
    assert.deepEqual(await texts(app, '#catFilter option'), ['All categories', 'Supplies']);

    await $(app, '.item').click();
    await until('the edit form', async () => (await texts(app, '.form-card h2'))[0] === 'Edit expense');
    assert.equal(await app.script('return document.querySelector(".item").className'), 'item active');
    const values = await app.script('return ["fDate","fAmount","fCat","fVendor","fPay","fNotes"].map((id) => document.getElementById(id).value)');
    assert.deepEqual(values, [TODAY, '12.5', 'Supplies', 'Office Depot', 'Card', 'toner']);
    await shot(app, 'form-edit');

    const amount = await $(app, '#fAmount');
    await amount.clear();
    await amount.sendKeys('40');
    await app.script('document.getElementById("toast").textContent = ""'); // the same toast again
    await $(app, '.form-actions .btn-primary').click();
    await waitToast(app, 'Expense saved');
    await until('the changed amount', async () => (await texts(app, '.item__amt'))[0] === '$40.00');
    assert.equal((await app.invoke('list_expenses')).value.length, 1, 'changed, not added');

    await $(app, '.item').click();
    await until('the edit form', async () => (await texts(app, '.btn-danger')).length === 1);
    await $(app, '.btn-danger').click();
    let alert = await app.driver.switchTo().alert();
    assert.equal(await alert.getText(), 'Delete this expense?');
    await alert.dismiss();
    // The page goes on from the answered dialog before WebDriver's next command reaches it, and
    // the host answers calls in order: a delete the page sent would have come before this list.
    assert.equal((await app.invoke('list_expenses')).value.length, 1, 'declined: nothing deleted');
    assert.equal(await $(app, '.form-card h2').getText(), 'EDIT EXPENSE');

    await $(app, '.btn-danger').click();
    alert = await app.driver.switchTo().alert();
    await alert.accept();
    await waitToast(app, 'Deleted');
    assert.deepEqual(await texts(app, '#itemList'), ['No expenses match.']);
    assert.deepEqual((await app.invoke('list_expenses')).value, []);
    assert.deepEqual(await texts(app, '#catFilter option'), ['All categories']);
  });

  await t.test('undo a delete with Ctrl+Z; the day\'s backup, "Back up now" and a restore in the Backups view', async () => {
    const record = { expense_date: TODAY, vendor: 'Undone', category: 'Meals', amount: 9.75, payment_method: 'Cash', notes: 'n' };
    await seed(app, [record]);
    const stored = (await app.invoke('get_expense', { id: (await app.invoke('list_expenses')).value[0].id })).value;
    await $(app, '.item').click();
    await until('the edit form', async () => (await texts(app, '.btn-danger')).length === 1);
    await app.script('document.getElementById("toast").textContent = ""'); // the same toast again
    await $(app, '.btn-danger').click();
    await (await app.driver.switchTo().alert()).accept();
    await waitToast(app, 'Deleted');
    assert.equal(await app.script('return getComputedStyle(document.querySelector("#toast .toast__action"), "::after").content'),
      '"Undo"');
    await app.driver.actions().keyDown(Key.CONTROL).sendKeys('z').keyUp(Key.CONTROL).perform();
    await waitToast(app, 'Expense restored');
    assert.deepEqual((await app.invoke('get_expense', { id: stored.id })).value, stored, 'the same row, id and all');
    assert.deepEqual(await texts(app, '.item__vendor'), ['Undone']);

    // The start's own backup, of the file as it was then: no expenses.
    const daily = await until('the day\'s backup', async () => {
      const listed = (await app.invoke('list_backups')).value;
      return listed.length ? listed[listed.length - 1] : null;
    });
    assert.equal(daily.expenses, 0);
    assert.deepEqual((await app.invoke('backup_status')).value, { running: false, error: null });

    await $(app, '#moreBtn').click();
    await $(app, '#moreList [data-action="backups"]').click();
    await until('the Backups view', async () => (await texts(app, '.backup-row')).length > 0);
    assert.deepEqual(await texts(app, '#mainArea h2'), ['Backups']);
    await $(app, '#backupNow').click();
    await until('the new copy', async () => (await toast(app)).startsWith('Backed up as expenses-'));
    // One copy a day is kept: the newer one takes the day's place.
    await until('the list read again', async () =>
      (await texts(app, '.backup-row__sub')).join() === (await texts(app, '.backup-row__sub'))[0] &&
      / · 1 expense$/.test((await texts(app, '.backup-row__sub'))[0]));
    await shot(app, 'backups');

    await app.invoke('delete_expense', { id: stored.id });
    await $(app, '.backup-row button').click();
    const alert = await app.driver.switchTo().alert();
    assert.match(await alert.getText(), /^Restore the backup of .+ \(1 expense\)\? It replaces all the current data\./);
    await alert.accept();
    await until('the restore', async () => (await toast(app)).startsWith('Restored '));
    assert.deepEqual(await texts(app, '.item__vendor'), ['Undone']);
    // The data it replaced (no expenses) is now the day's copy.
    await until('the replaced data kept', async () => / · 0 expenses$/.test((await texts(app, '.backup-row__sub'))[0]));
    // The next steps start from an empty list on the summary.
    await app.invoke('delete_expense', { id: stored.id });
    await inPage(app, 'await loadList();');
    await $(app, '.topbar-actions .btn-secondary').click();
  });

  await t.test('filters, search and the summary figures', async () => {
    await seed(app, [
      { expense_date: LONG_AGO, vendor: 'Old Times', category: 'Meals', amount: 7 },
      { expense_date: EARLIER, vendor: 'Shell', category: 'Fuel / Transport', amount: 60, payment_method: 'Card' },
      { expense_date: TODAY, vendor: 'Landlord', category: 'Rent ', amount: 1000, payment_method: 'Bank transfer', notes: 'needle' },
      { expense_date: TODAY, vendor: 'Shell', category: 'Fuel / Transport', amount: 25, payment_method: 'Cash' },
      { expense_date: TODAY, vendor: 'Tiny', category: 'Rent', amount: 0.5 },
    ]);
    assert.deepEqual(await texts(app, '.item__vendor'), ['Tiny', 'Shell', 'Landlord']);
    assert.deepEqual(await texts(app, '#catFilter option'), ['All categories', 'Fuel / Transport', 'Meals', 'Rent']);

    const cases = [
      [{ period: 'year' }, EARLIER.startsWith(THIS_YEAR) ? ['Tiny', 'Shell', 'Landlord', 'Shell'] : ['Tiny', 'Shell', 'Landlord']],
      [{ period: 'all' }, ['Tiny', 'Shell', 'Landlord', 'Shell', 'Old Times']],
      [{ cat: 'Rent' }, ['Tiny', 'Landlord']],
      [{ search: 'SHELL' }, ['Shell', 'Shell']],
      [{ search: 'bank' }, ['Landlord']],
      [{ search: 'needle' }, []],
      [{ search: 'shell ' }, []],
    ];
    for (const [filters, vendors] of cases) {
      await setFilters(app, filters);
      assert.deepEqual(await texts(app, '.item__vendor'), vendors, JSON.stringify(filters));
      if (!vendors.length) assert.deepEqual(await texts(app, '#itemList'), ['No expenses match.']);
    }

    await setFilters(app, { period: 'month' });
    await $(app, '.topbar-actions .btn-secondary').click(); // Summary
    const yearTotal = EARLIER.startsWith(THIS_YEAR) ? '$1,085.50' : '$1,025.50';
    assert.deepEqual(await texts(app, '.stat__n'), ['$1,025.50', yearTotal, '$1,092.50']);
    assert.equal((await texts(app, '.form-card h2'))[0], 'By category · This month — $1,025.50');
    const catBars = await app.script(`return Array.from(document.querySelectorAll('.form-card')[0].querySelectorAll('.barline'), (b) => {
      const fill = b.querySelector('.barline__fill'), track = b.querySelector('.barline__track');
      return [b.querySelector('.barline__label').textContent, fill.style.width,
              Math.round(fill.getBoundingClientRect().width / track.getBoundingClientRect().width * 100),
              b.querySelector('.barline__val').textContent];
    })`);
    assert.deepEqual(catBars, [['Rent', '100%', 100, '$1,000.50'], ['Fuel / Transport', '3%', 3, '$25.00']]);
    const months = await app.script(`return Array.from(document.querySelectorAll('.form-card')[1].querySelectorAll('.barline'), (b) =>
      [b.querySelector('.barline__fill').style.width, b.querySelector('.barline__val').textContent])`);
    assert.equal(months.length, 6);
    assert.deepEqual(months[5], ['100%', '$1,025.50']);
    assert.deepEqual(months[4], ['6%', '$60.00'], 'the month before: 60 of 1,025.50');
    await shot(app, 'summary');
  });

  await t.test('a currency change updates every amount', async () => {
    await $(app, '.topbar-actions .btn:nth-child(3)').click(); // Business
    assert.ok(await $(app, '#bizModal').isDisplayed());
    assert.equal(await app.script('return document.getElementById("bizName").value'), 'My Business');
    await $(app, '#bizCurrency option[value="GBP"]').click();
    await shot(app, 'dialog');
    await $(app, '.modal-actions .btn-primary').click();
    await waitToast(app, 'Saved');
    assert.ok(!(await $(app, '#bizModal').isDisplayed()));
    const amounts = await texts(app, '.item__amt, .stat__n, .barline__val, .form-card h2:first-child');
    assert.ok(amounts.length > 10);
    for (const a of amounts.filter((x) => x !== 'Last 6 months')) assert.match(a, /£\d/, a);
    assert.equal((await app.invoke('get_business')).value.currency, 'GBP');
  });

  await t.test('stored markup and quotes show as text everywhere', async () => {
    await app.driver.executeScript('window.__alerted = false; window.alert = () => { window.__alerted = true; };');
    await seed(app, [{ expense_date: TODAY, vendor: '<img src=x onerror=alert(1)>', category: 'A & "B"', amount: 3,
      payment_method: 'Pay "&" <b>', notes: 'say "hi" & <b>bye</b>' }]);
    await setFilters(app, { period: 'all' });
    assert.equal((await texts(app, '.item__vendor'))[0], '<img src=x onerror=alert(1)>');
    assert.equal((await texts(app, '.cat-pill'))[0], 'A & "B"');
    assert.ok((await texts(app, '#catFilter option')).includes('A & "B"'));
    await $(app, '.topbar-actions .btn-secondary').click();
    assert.ok((await texts(app, '.barline__label')).includes('A & "B"'));
    await $(app, '.item').click();
    await until('the edit form', async () => (await texts(app, '.btn-danger')).length === 1);
    const values = await app.script('return ["fCat","fVendor","fPay","fNotes"].map((id) => document.getElementById(id).value)');
    assert.deepEqual(values, ['A & "B"', '<img src=x onerror=alert(1)>', '', 'say "hi" & <b>bye</b>']);
    assert.equal(await app.script('return document.querySelectorAll("#mainArea img, #itemList img, #mainArea b").length'), 0);
    assert.equal(await app.script('return window.__alerted'), false);
    await $(app, '.form-actions .btn-secondary').click();
  });

  await t.test('export through the real dialog, and cancelled', {
    skip: engineName() !== 'webkitgtk' && 'the save dialog is the desktop\'s, tested with the GTK window',
  }, async () => {
    const dir = fs.mkdtempSync(path.join(require('node:os').tmpdir(), 'parvella-page-export-'));
    t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
    const file = path.join(dir, 'out.csv');

    await app.script('document.querySelectorAll(".topbar-actions .btn")[1].click()');
    await app.saveDialog(file);
    await waitToast(app, `Saved: ${file}`);
    const rows = (await app.invoke('list_expenses')).value;
    const expected = 'Date,Category,Vendor,Amount,Payment Method,Notes\r\n' + [
      `${TODAY},"A & ""B""",<img src=x onerror=alert(1)>,3,"Pay ""&"" <b>","say ""hi"" & <b>bye</b>"`,
      `${TODAY},Rent,Tiny,0.5,,`,
      `${TODAY},Fuel / Transport,Shell,25,Cash,`,
      `${TODAY},Rent ,Landlord,1000,Bank transfer,needle`,
      `${EARLIER},Fuel / Transport,Shell,60,Card,`,
      `${LONG_AGO},Meals,Old Times,7,,`,
    ].map((l) => `${l}\r\n`).join('');
    assert.equal(rows.length, 6);
    assert.deepEqual(fs.readFileSync(file), Buffer.from(expected, 'utf8'));

    await app.script('document.querySelectorAll(".topbar-actions .btn")[1].click()');
    await app.saveDialog(null);
    await waitToast(app, 'Export cancelled');
    assert.deepEqual(fs.readdirSync(dir), ['out.csv']);
  });

  await t.test('the narrow layout with the sidebar toggled', async () => {
    await app.driver.manage().window().setRect({ width: 700, height: 720 });
    await until('the narrow layout', async () => (await app.script('return innerWidth')) <= 768);
    // The sidebar slides (0.25 s) when it changes sides: wait for its transition to be over. Asking
    // for the animations brings styles up to date first, so a slide just begun is counted.
    const slid = () => until('the sidebar to stop sliding',
      async () => (await app.script("return document.getElementById('sidebar').getAnimations().length")) === 0);
    const layout = () => app.script(`
      const r = (s) => document.querySelector(s).getBoundingClientRect();
      const cs = (s) => getComputedStyle(document.querySelector(s));
      return { width: innerWidth, menu: cs('.mobile-menu-btn').display, brandText: cs('.brand-text').display,
               topbar: r('.topbar').height, sidebarRight: Math.round(r('#sidebar').right), sidebarLeft: Math.round(r('#sidebar').left),
               backdrop: cs('#sidebarBackdrop').display, statCols: document.querySelector('.stat-row') && cs('.stat-row').gridTemplateColumns.split(' ').length };`);
    await slid();
    let l = await layout();
    assert.equal(l.menu, 'flex', 'shown (inline-flex, made flex inside its flex row)');
    assert.equal(l.brandText, 'none');
    assert.equal(l.topbar, 56);
    assert.ok(l.sidebarRight <= 0, `sidebar off screen: ${JSON.stringify(l)}`);
    assert.equal(l.backdrop, 'none');
    assert.equal(l.statCols, 1);

    await $(app, '.mobile-menu-btn').click();
    await slid();
    l = await layout();
    assert.equal(l.sidebarLeft, 0);
    assert.equal(l.backdrop, 'block');
    await shot(app, 'narrow-sidebar');

    // The backdrop covers the app area beside the sidebar; a click there closes both.
    await app.driver.actions().move({ x: l.width - 20, y: 300 }).click().perform();
    await slid();
    l = await layout();
    assert.ok(l.sidebarRight <= 0);
    assert.equal(l.backdrop, 'none');

    await $(app, '.mobile-menu-btn').click();
    await slid();
    await $(app, '.item').click(); // opening the form slides the sidebar away
    await until('the edit form', async () => (await texts(app, '.btn-danger')).length === 1);
    await slid();
    l = await layout();
    assert.ok(l.sidebarRight <= 0);
    const buttons = await app.script(`return Array.from(document.querySelectorAll('.form-actions .btn'), (b) =>
      Math.round(b.getBoundingClientRect().width))`);
    assert.equal(new Set(buttons).size, 1, 'form buttons full width');
    await shot(app, 'narrow-form');
    await app.driver.manage().window().setRect({ width: 1100, height: 720 });
  });

  await t.test('the keyboard alone: the sidebar in order, the list box, the business dialog', async () => {
    await until('the wide layout', async () => (await app.script('return innerWidth')) > 768);
    const keys = (...k) => app.driver.actions().sendKeys(...k).perform();
    const focused = () => app.script('const a = document.activeElement; return a.id || a.textContent.trim()');
    const selected = () => app.script(`const l = document.getElementById('itemList');
      const r = document.getElementById(l.getAttribute('aria-activedescendant'));
      return r && [r.querySelector('.item__vendor').textContent, getComputedStyle(r).outlineStyle];`);
    const vendors = await texts(app, '.item__vendor');
    assert.ok(vendors.length >= 3);

    await app.script('document.getElementById("searchInput").focus()');
    const order = [];
    for (let i = 0; i < 3; i++) {
      await keys(Key.TAB);
      order.push(await focused());
    }
    assert.deepEqual(order, ['periodFilter', 'catFilter', 'itemList']);
    // The open expense (the first row, opened above) is where the list box starts.
    assert.deepEqual(await selected(), [vendors[0], 'solid']);
    await keys(Key.ARROW_DOWN, Key.ARROW_DOWN);
    assert.deepEqual(await selected(), [vendors[2], 'solid']);
    await shot(app, 'list-keyboard');
    await keys(Key.HOME, Key.ARROW_DOWN, Key.ENTER);
    await until('the expense Enter opened', async () =>
      (await texts(app, '#itemList .item.active .item__vendor'))[0] === vendors[1]);
    assert.equal(await app.script('return document.getElementById("fVendor").value'), vendors[1]);
    assert.equal(await focused(), 'itemList');

    await app.script('document.querySelectorAll(".topbar-actions .btn")[2].focus()');
    await keys(Key.ENTER);
    await until('the dialog\'s first field focused', async () => (await focused()) === 'bizName');
    assert.equal(await app.script('return getComputedStyle(document.activeElement).outlineStyle'), 'solid');
    await app.driver.actions().keyDown(Key.SHIFT).sendKeys(Key.TAB).keyUp(Key.SHIFT).perform();
    assert.equal(await focused(), 'Save');
    await keys(Key.TAB);
    assert.equal(await focused(), 'bizName');
    await shot(app, 'dialog-keyboard');
    await keys(Key.ESCAPE);
    assert.ok(!(await $(app, '#bizModal').isDisplayed()));
    assert.equal(await focused(), 'Business');
  });
});

test('a long list stays windowed and every row is reachable', async (t) => {
  const dataHome = makeDataHome();
  const app = await startApp({ dataHome, env: ENV });
  t.after(() => app.quit());
  const COUNT = 5000;
  // Straight into the file: thousands of calls through the page would only slow the test.
  execFileSync('sqlite3', [path.join(dataFolder(dataHome), 'expenses.db'),
    `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${COUNT})
     INSERT INTO expenses (expense_date, category, vendor, amount, payment_method, notes)
     SELECT printf('2020-01-%02d', 1 + i % 28), 'Cat ' || (i % 7), 'Vendor ' || i, i, 'Card', '' FROM n;`]);
  await inPage(app, 'await loadList();');
  await setFilters(app, { period: 'all' });

  const state = () => app.script(`const l = document.getElementById('itemList');
    const v = Array.from(l.querySelectorAll('.item__vendor'), (e) => e.textContent);
    const inView = Array.from(l.querySelectorAll('.item')).filter((e) => {
      const r = e.getBoundingClientRect(), lr = l.getBoundingClientRect();
      return r.bottom > lr.top && r.top < lr.bottom; });
    return { rows: v.length, first: v[0], last: v[v.length - 1], scrollHeight: l.scrollHeight,
             inView: inView.map((e) => e.querySelector('.item__vendor').textContent),
             listHeight: l.clientHeight, scrollTop: l.scrollTop };`);
  let s = await state();
  assert.ok(s.rows < 80, `only a window of rows is in the page (${s.rows})`);
  assert.equal(s.scrollHeight, COUNT * 61);
  const all = (await app.invoke('list_expenses')).value.map((e) => e.vendor);
  assert.deepEqual(s.inView, all.slice(0, s.inView.length));

  await app.script('document.getElementById("itemList").scrollTop = 1e9');
  await until('the last rows', async () => (s = await state()).last === all[COUNT - 1]);
  assert.deepEqual(s.inView, all.slice(COUNT - s.inView.length));

  // A search from down there shows its few rows from the top.
  await setFilters(app, { period: 'all', search: 'vendor 4999' });
  assert.deepEqual((await state()).inView, ['Vendor 4999']);
  await setFilters(app, { period: 'all' });
  await app.script('document.getElementById("itemList").scrollTop = 1e9');
  await until('the last rows', async () => (s = await state()).last === all[COUNT - 1]);

  // Keyboard scrolling moves the real scroller and the rows follow.
  await $(app, '#itemList .item:last-child').click();
  await until('the edit form', async () => (await texts(app, '.btn-danger')).length === 1);
  await app.script('document.getElementById("itemList").focus()');
  const before = (await state()).scrollTop;
  await app.driver.actions().sendKeys('\uE011').perform(); // Home
  await until('the scroll to the top', async () => (s = await state()).scrollTop < before);
  await until('the first rows', async () => (s = await state()).first === all[0]);
});
