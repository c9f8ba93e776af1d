// The Inbox view: receipts waiting to become expenses (drafts, which the host keeps until they are
// saved or discarded), added with More ▾ → "Scan receipts…" (the open dialog for several files) or
// dropped on the window outside a form. New drafts are read one after another, with the progress
// and a Cancel shown; each is then reviewed in the expense form, which saves it as an expense with
// its file as the receipt, or discarded. The sidebar's Inbox entry shows how many are waiting.
'use strict';

// The reading under way, { at, total, cancelled }, else null; the ids still to read.
let inboxReading = null;
let inboxQueue = [];

// Reads the drafts from the host (after the page's start) and shows their count.
async function loadDrafts() {
  let list;
  try {
    list = (await DB.listDrafts()) || [];
  } catch (err) {
    console.error(err);
    return;
  }
  setDrafts(list);
  draftsChanged();
}

// The sidebar's entry, hidden while nothing waits, and the view when it is shown.
function draftsChanged() {
  el('inboxLink').hidden = drafts.length === 0;
  el('inboxCount').textContent = String(drafts.length);
  if (views.current === 'inbox') drawInbox();
}

function showInbox() { views.show('inbox'); }

function readingText() {
  if (inboxReading.cancelled) return 'Stopping after this receipt…';
  return 'Reading ' + inboxReading.at + ' of ' + inboxReading.total + '…';
}

function draftFoundHtml(d) {
  if (d.error) return html`<div class="draft__error">${d.error}</div>`;
  if (!d.scanned) return html`<div class="draft__found draft__found--waiting">Not read yet</div>`;
  const f = d.fields || {};
  if (!f.expense_date && (f.amount === null || f.amount === undefined) && !f.vendor) {
    return html`<div class="draft__found draft__found--waiting">Nothing was found on it</div>`;
  }
  // An amount in another currency than the business's is shown in that one, as the receipt says it.
  const foreign = f.currency && f.currency !== bizData.currency;
  const amount = f.amount === null || f.amount === undefined ? 'no amount'
    : foreign ? originalText({ currency: f.currency, amount: f.amount }) : money(f.amount);
  return html`<div class="draft__found">${f.expense_date || 'no date'} · ${amount} · ${f.vendor || 'no vendor'}</div>`;
}

function draftHtml(d) {
  const id = Number(d.id);
  const picture = IMAGE_TYPES.includes(d.media_type)
    ? html`<img class="draft__thumb receipt__thumb" src="/draft/${id}" alt="">`
    : html`<span class="draft__thumb receipt__icon" aria-hidden="true">${d.media_type === 'application/pdf' ? 'PDF' : 'FILE'}</span>`;
  const attached = d.already_attached
    ? html`<div class="draft__attached">${alreadyAttachedText(d.already_attached)}</div>` : '';
  return html`<li class="draft" id="draft${id}">${picture}
    <div class="draft__main"><div class="draft__name" id="draftName${id}">${d.file_name}</div>
    ${draftFoundHtml(d)}${attached}</div>
    <div class="draft__actions">
    <button type="button" class="btn btn-primary btn-sm" aria-describedby="draftName${id}" onclick="reviewDraftById(${id})">Review</button>
    <button type="button" class="btn btn-secondary btn-sm" aria-describedby="draftName${id}" onclick="discardDraftById(${id})">Discard</button>
    </div></li>`;
}

// The drafts neither read nor refused: left by a Cancel, or by a window closed while reading.
function unreadIds() {
  return drafts.filter(function (d) { return !d.scanned && !d.error; }).map(function (d) { return d.id; });
}

function progressHtml() {
  if (!inboxReading) {
    const unread = unreadIds().length;
    if (!unread) return '';
    return html`<div class="inbox__progress"><span>${unread === 1 ? '1 receipt is' : unread + ' receipts are'} not read yet</span>
      <button type="button" class="btn btn-secondary btn-sm" id="inboxRead" onclick="readDrafts(unreadIds())">Read them</button></div>`;
  }
  return html`<div class="inbox__progress" role="status"><span id="inboxProgress">${readingText()}</span>
    <button type="button" class="btn btn-secondary btn-sm" id="inboxCancel" onclick="cancelReading()"${inboxReading.cancelled ? raw(' disabled') : ''}>Cancel</button></div>`;
}

function drawInbox() {
  const list = drafts.length
    ? html`<ul class="drafts">${drafts.map(draftHtml)}</ul>`
    : html`<div class="backup-note">No receipts are waiting. Scan receipts… or drop them on the window to add them here.</div>`;
  el('mainArea').innerHTML = html`
    <div class="backup-actions">
    <h2>Inbox</h2>
    <button type="button" class="btn btn-primary btn-sm" onclick="scanReceiptsIntoInbox()">Scan receipts…</button>
    </div>
    ${progressHtml()}
    <div class="form-card">${list}</div>`;
}

// Drafts the host just added: listed, shown, and read after those already waiting to be read.
function draftsAdded(added) {
  setDrafts(drafts.concat(added));
  views.show('inbox');
  draftsChanged();
  readDrafts(added.map(function (d) { return d.id; }));
}

// More ▾ → "Scan receipts…": the open dialog for several files.
async function scanReceiptsIntoInbox() {
  let added;
  try {
    added = await DB.addDrafts();
  } catch (err) {
    showToast(errorText(err) || 'The receipts could not be added');
    return;
  }
  if (added && added.length) draftsAdded(added);
}

// Files dropped outside a form, one call each: a refused one is named and the rest still go.
async function addDraftFiles(files) {
  const added = [];
  let refusal = '';
  for (const file of files) {
    try {
      const data = await droppedFileData(file);
      added.push(...(await DB.addDrafts([{ name: file.name, data_base64: data }])));
    } catch (err) {
      refusal = errorText(err) || 'The receipt could not be added: ' + file.name;
    }
  }
  if (added.length) draftsAdded(added);
  if (refusal) showToast(refusal);
}

function replaceDraft(draft) {
  setDrafts(drafts.map(function (d) { return d.id === draft.id ? draft : d; }));
  const row = el('draft' + Number(draft.id));
  if (row && views.current === 'inbox') row.outerHTML = draftHtml(draft);
}

function drawProgress() {
  if (views.current !== 'inbox') return;
  const shown = el('inboxProgress');
  if (!inboxReading || !shown) {
    drawInbox();
    return;
  }
  shown.textContent = readingText();
  el('inboxCancel').disabled = inboxReading.cancelled;
}

// Reads the drafts one after another; drafts added meanwhile join this reading. A draft whose
// reading fails keeps the host's reason as its error; one discarded meanwhile is skipped.
async function readDrafts(ids) {
  inboxQueue.push(...ids);
  if (inboxReading) {
    inboxReading.total += ids.length;
    drawProgress();
    return;
  }
  inboxReading = { at: 0, total: ids.length, cancelled: false };
  while (inboxQueue.length && !inboxReading.cancelled) {
    const id = inboxQueue.shift();
    if (!drafts.some(function (d) { return d.id === id; })) {
      inboxReading.total--;
      continue;
    }
    inboxReading.at++;
    drawProgress();
    try {
      replaceDraft(await DB.scanDraft(id));
    } catch (err) {
      if (!inboxReading.cancelled) console.error(err);
    }
  }
  inboxQueue = [];
  inboxReading = null;
  if (views.current === 'inbox') drawInbox();
}

// Stops the reading after the receipt being read, and asks the host to stop that one too.
function cancelReading() {
  if (!inboxReading) return;
  inboxReading.cancelled = true;
  DB.cancelScan().catch(function (err) { console.error(err); });
  drawProgress();
}

function reviewDraftById(id) {
  const draft = drafts.find(function (d) { return d.id === id; });
  if (draft) reviewDraft(draft);
}

// After the form saved the draft as an expense: the Inbox again while others wait.
function draftSaved(id) {
  setDrafts(drafts.filter(function (d) { return d.id !== id; }));
  draftsChanged();
  if (drafts.length) showInbox();
}

async function discardDraftById(id) {
  try {
    await DB.discardDraft(id);
  } catch (err) {
    showToast(errorText(err) || 'The draft could not be discarded');
    return;
  }
  setDrafts(drafts.filter(function (d) { return d.id !== id; }));
  draftsChanged();
  showToast('Draft discarded');
}

views.register('inbox', { show: drawInbox });
moreMenu.handle('scan-receipts', scanReceiptsIntoInbox);

// Files dropped on the window outside a form become drafts; the form takes its own first.
document.addEventListener('dragover', function (e) {
  if (!e.defaultPrevented && isFileDrag(e)) e.preventDefault();
});
document.addEventListener('drop', function (e) {
  if (e.defaultPrevented || !isFileDrag(e)) return;
  e.preventDefault();
  const files = Array.from(e.dataTransfer.files || []);
  if (files.length) addDraftFiles(files);
});
