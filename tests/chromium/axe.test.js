'use strict';
// axe-core on every view of the page in Chromium, on the real host: no violation of any impact.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { startApp } = require('./engine');
const { makeDataHome, until } = require('../e2e/harness');

const AXE = fs.readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');

async function violations(app) {
  return app.driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    if (!window.axe) eval(arguments[0]);
    axe.run(document, { resultTypes: ['violations'] }).then(
      (r) => done(r.violations.map((v) => ({ id: v.id, impact: v.impact,
        nodes: v.nodes.map((n) => n.target.join(' ')).slice(0, 5) }))),
      (e) => done([{ id: 'axe failed', impact: String(e) }]));`, AXE);
}

test('no axe-core violations on any view', async (t) => {
  const dataHome = makeDataHome();
  fs.mkdirSync(dataHome, { recursive: true });
  const csv = require('node:path').join(dataHome, 'bank.csv');
  fs.writeFileSync(csv, 'Date;Payee;Amount\n03.01.2024;Shop;-12,50\n04.01.2024;Client;100,00\n05.13.2024;Bad;-1,00\n');
  const app = await startApp({ dataHome, env: { EXPENSES_LOOPBACK_OPEN_PATH: csv } });
  t.after(() => app.quit());
  for (let i = 1; i <= 3; i++) {
    await app.invoke('save_expense', { expense: { expense_date: '', vendor: 'Vendor ' + i, category: 'Rent', amount: i } });
  }
  await app.script('return loadList()');
  const views = [
    ['summary', 'views.show("summary")'],
    ['form', 'newExpense()'],
    ['business dialog', 'openBizModal()'],
    ['backups', 'closeBizModal(); views.show("backups")'],
    ['import', 'moreMenu.run("import")'],
    ['more menu', 'views.show("summary"); moreMenu.toggle()'],
  ];
  const ready = { import: async () => (await app.script('return document.querySelectorAll("#impGo").length')) === 1 };
  const found = {};
  for (const [name, js] of views) {
    await app.script(js);
    await until(name, ready[name] || (async () => true));
    found[name] = await violations(app);
  }
  assert.deepEqual(found, Object.fromEntries(views.map(([n]) => [n, []])));
});
