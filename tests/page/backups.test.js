'use strict';
// The Backups view (More ▾ → Backups…) and the automatic backup's state asked after the start.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage, item } = require('./load-page');

const LIST = [
  { name: 'expenses-2026-12-17-080000.db', time: '2026-12-17 08:00:00', size: 3 * 1024 * 1024, expenses: 1234 },
  { name: 'expenses-2026-12-16-193000.db', time: '2026-12-16 19:30:00', size: 1536, expenses: 1 },
  { name: 'expenses-2026-12-01-000000.db', time: '2026-12-01 00:00:00', size: 500, expenses: 0,
    error: 'file is not a database' },
];

const when = (y, mo, d, h, mi, timeStyle = 'medium') =>
  new Intl.DateTimeFormat(undefined, { dateStyle: 'medium', timeStyle }).format(new Date(y, mo - 1, d, h, mi));

async function backupsPage(handlers = {}, options = {}) {
  const p = await loadPage(Object.assign({
    handlers: Object.assign({ list_backups: () => LIST }, handlers),
  }, options));
  p.calls.length = 0;
  p.$('#moreList [data-action="backups"]').click();
  await p.settle();
  return p;
}

const rows = (p) => p.$$('.backup-row').map((r) => [r.querySelector('.backup-row__when').textContent,
  r.querySelector('.backup-row__sub').textContent, r.querySelector('button') ? r.querySelector('button').textContent : '']);

test('the view lists the copies newest first: when, size, expenses, and Restore… unless damaged', async () => {
  const p = await backupsPage();
  assert.deepEqual(p.commandsSent(), ['list_backups']);
  assert.equal(p.eval('views.current'), 'backups');
  assert.equal(p.text('#mainArea h2'), 'Backups');
  assert.equal(p.document.activeElement, p.$('#backupNow'), 'the keyboard starts on "Back up now"');
  assert.equal(p.$('#backupNow').textContent, 'Back up now');
  assert.deepEqual(rows(p), [
    [when(2026, 12, 17, 8, 0), '3.0 MB · 1,234 expenses', 'Restore…'],
    [when(2026, 12, 16, 19, 30), '1.5 KB · 1 expense', 'Restore…'],
    [when(2026, 12, 1, 0, 0), 'Cannot be read: file is not a database', ''],
  ]);
  assert.equal(p.$('.backup-row button').getAttribute('aria-label'), `Restore the backup of ${when(2026, 12, 17, 8, 0)}`);
  assert.ok(p.$$('.backup-row button').every((b) => b.type === 'button'));
  assert.equal(p.text('#backupList + .backup-note'), 'A copy is made each day the program starts. The newest copy of ' +
    'each of the last 7 days, 4 weeks and 12 months is kept; older ones are removed.');
});

test('an empty folder and a list that cannot be read say so', async () => {
  const cases = [
    [() => [], 'No backups yet.'],
    [() => { throw 'cannot read the backups folder /x: Permission denied (os error 13)'; },
      'The backups cannot be listed: cannot read the backups folder /x: Permission denied (os error 13)'],
  ];
  for (const [handler, shown] of cases) {
    const p = await backupsPage({ list_backups: handler });
    assert.equal(p.text('#backupList'), shown);
  }
});

test('Back up now: the copy is made, named in a toast, and the list read again; a refusal shows its text', async () => {
  let list = LIST.slice(1);
  const p = await backupsPage({
    list_backups: () => list,
    create_backup: () => { list = LIST; return LIST[0].name; },
  });
  p.calls.length = 0;
  p.$('#backupNow').click();
  assert.ok(p.$('#backupNow').disabled, 'no second copy while one is made');
  await p.settle();
  assert.deepEqual(p.commandsSent(), ['create_backup', 'list_backups']);
  assert.equal(p.toast(), 'Backed up as expenses-2026-12-17-080000.db');
  assert.equal(rows(p).length, 3);
  assert.ok(!p.$('#backupNow').disabled);

  const full = 'cannot write a backup into /d/backups: No space left on device (os error 28)';
  const q = await backupsPage({ create_backup: () => { throw full; } });
  q.$('#backupNow').click();
  await q.settle();
  assert.equal(q.toast(), full);
  assert.ok(!q.$('#backupNow').disabled);
  assert.equal(rows(q).length, 3);
});

test('Restore…: asks first; then the copy replaces the data and everything is read again', async () => {
  let business = { name: 'Before', email: '', currency: 'USD' };
  let expenses = [item(1, { expense_date: '2026-12-17', vendor: 'Now', amount: 3 })];
  const restored = [];
  const p = await backupsPage({
    get_business: () => business,
    list_expenses: () => expenses,
    restore_backup: (a) => {
      restored.push(a.name);
      business = { name: 'Restored', email: '', currency: 'EUR' };
      expenses = [];
      return { restored: LIST[1], previous: Object.assign({}, LIST[0], { name: 'expenses-2026-12-17-090000.db' }) };
    },
  }, { now: '2026-12-17T12:00:00' });

  p.confirmAnswer = false;
  p.calls.length = 0;
  p.$$('.backup-row button')[1].click();
  await p.settle();
  assert.deepEqual(p.confirms, [`Restore the backup of ${when(2026, 12, 16, 19, 30)} (1 expense)? ` +
    'It replaces all the current data. The current data is first kept as a backup of its own.']);
  assert.deepEqual(p.commandsSent(), []);

  p.confirmAnswer = true;
  p.$$('.backup-row button')[1].click();
  await p.settle();
  assert.deepEqual(restored, ['expenses-2026-12-16-193000.db']);
  assert.deepEqual(p.commandsSent(), ['restore_backup', 'get_business', 'get_tax_settings', 'expense_detail_marks',
    'list_expenses', 'list_backups', 'receipt_marks']);
  assert.equal(p.toast(), `Restored ${when(2026, 12, 16, 19, 30, 'short')}; the replaced data is kept as a backup`);
  assert.equal(p.$('#bizName').value, 'Restored');
  assert.equal(p.eval('cur()'), 'EUR');
  assert.equal(p.$$('.item').length, 0, 'the list is the restored one');
  assert.equal(p.eval('views.current'), 'backups');
  assert.equal(p.document.activeElement, p.$('#backupNow'));
});

test('a refused restore shows the host text and reloads nothing', async () => {
  const damaged = 'the backup expenses-2026-12-16-193000.db is damaged: database disk image is malformed';
  const p = await backupsPage({ restore_backup: () => { throw damaged; } });
  p.calls.length = 0;
  p.$$('.backup-row button')[1].click();
  await p.settle();
  assert.deepEqual(p.commandsSent(), ['restore_backup']);
  assert.equal(p.toast(), damaged);
});

test('the automatic backup: asked again at 250, 500, 1000, 2000, 2000 ms while running; a failure is told once', async () => {
  const answers = [true, true, true, true, true, 'disk full'];
  const p = await loadPage({
    fakeTimers: true,
    handlers: {
      backup_status: () => {
        const next = answers.shift();
        return typeof next === 'string' ? { running: false, error: next } : { running: next, error: null };
      },
    },
  });
  const polls = () => p.timers.filter((t) => t.ms !== 2600);
  for (let i = 0; i < 5; i++) {
    assert.equal(p.toast(), '');
    polls()[i].fn();
    await p.settle();
  }
  assert.deepEqual(polls().map((t) => t.ms), [250, 500, 1000, 2000, 2000]);
  assert.deepEqual(p.commandsSent().filter((c) => c === 'backup_status').length, 6);
  assert.equal(p.toast(), 'Automatic backup failed: disk full');
  assert.equal(polls().length, 5, 'no more asking once it has finished');
});

test('the automatic backup: finished at the start means one question and no toast; its end redraws the view', async () => {
  const p = await loadPage({ fakeTimers: true });
  assert.deepEqual(p.commandsSent().filter((c) => c === 'backup_status'), ['backup_status']);
  assert.equal(p.timers.length, 0);
  assert.equal(p.toast(), '');

  let running = true;
  let list = [];
  const q = await loadPage({ fakeTimers: true, handlers: {
    backup_status: () => ({ running: running, error: null }), list_backups: () => list } });
  q.$('#moreList [data-action="backups"]').click();
  await q.settle();
  assert.equal(q.text('#backupList'), 'No backups yet.');
  running = false;
  list = LIST.slice(0, 1);
  q.timers[0].fn();
  await q.settle();
  assert.equal(rows(q).length, 1, 'the new copy shows without asking');
  assert.equal(q.toast(), '');
});
