'use strict';
// More ▾ → About in the real window: the host's name and version, the keyboard kept in the dialog
// and given back, and the third-party notices handed to the desktop's viewer for plain text,
// byte for byte the file the packages ship.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { By } = require('selenium-webdriver');
const h = require('./harness');

const NOTICES = path.join(__dirname, '..', '..', 'host', 'app', 'third-party-notices.txt');

describe('the About dialog', () => {
  let app;
  let desk;
  before(async () => {
    desk = h.recordingDesktop(['text/plain']);
    app = await h.startApp({ dataHome: desk.dataHome, env: desk.env });
  });
  after(() => app && app.quit());

  const $ = (css) => app.driver.findElement(By.css(css));
  const focused = () => app.script('const a = document.activeElement; return a.id || a.textContent.trim();');

  it('shows the name and version, holds the focus and opens the notices', async () => {
    await $('#moreBtn').click();
    await $('#moreList [data-action="about"]').click();
    await h.until('the dialog', async () => (await app.script('return !!document.querySelector("#aboutModal.open")')));
    assert.equal(await $('#aboutTitle').getText(), 'Parvella Expenses');
    assert.equal(await $('#aboutVersion').getText(), 'Version 0.1.0');
    assert.equal(await focused(), 'Close');

    await $('[data-about="notices"]').click();
    await h.until('the viewer to run', () => desk.opened().length === 1);
    const opened = desk.opened()[0];
    const file = opened.startsWith('file://') ? decodeURIComponent(new URL(opened).pathname) : opened;
    assert.equal(path.basename(file), 'third-party-notices.txt');
    assert.ok(fs.readFileSync(file).equals(fs.readFileSync(NOTICES)), 'the shipped text');

    await app.driver.actions().sendKeys('\uE00C').perform(); // Escape
    await h.until('the dialog to close', async () => !(await app.script('return !!document.querySelector("#aboutModal.open")')));
    assert.equal(await focused(), 'moreBtn');
  });
});
