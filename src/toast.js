// The toast: a short notice, optionally with one action (the undo of a delete).
'use strict';

// The toast's one action while it shows one (see showToast), else null.
let toastAction = null;
const TOAST_ACTION_MS = 6000;

// A short notice. Given `action` ({ label, run }), the notice carries a button for it and stays
// for TOAST_ACTION_MS; while it shows, Ctrl+Z runs it too. An action runs at most once, and any
// later notice takes its place.
function showToast(msg, action) {
  const t = el('toast');
  toastAction = null;
  t.classList.remove('toast--action');
  if (!action) {
    t.textContent = msg;
    t.classList.add('show');
    // A notice with an action shown meanwhile keeps its own time.
    setTimeout(function () { if (!toastAction) t.classList.remove('show'); }, 2600);
    return;
  }
  const own = { run: action.run };
  toastAction = own;
  // The button draws its label from an attribute, so the toast's text stays the message itself.
  t.innerHTML = html`<span class="toast__text">${msg}</span><button type="button" class="toast__action"
    aria-label="${action.label}" data-label="${action.label}"></button>`;
  t.querySelector('.toast__action').addEventListener('click', function () { runToastAction(own); });
  t.classList.add('show', 'toast--action');
  setTimeout(function () {
    if (toastAction !== own) return;
    toastAction = null;
    t.classList.remove('show', 'toast--action');
  }, TOAST_ACTION_MS);
}

// Runs the toast's action if `which` (or, without it, any) is still the one on offer.
function runToastAction(which) {
  const action = toastAction;
  if (!action || (which && which !== action) || !el('toast').classList.contains('show')) return false;
  toastAction = null;
  // Hidden only: without 'show' its button takes no pointer, and the layout with the button goes
  // with the next notice. Changing that layout here held up the host's answer to the action by
  // about 100 ms in the Linux window.
  el('toast').classList.remove('show');
  action.run();
  return true;
}

document.addEventListener('keydown', function (event) {
  if (!toastAction || event.key.toLowerCase() !== 'z' || !(event.ctrlKey || event.metaKey) || event.shiftKey ||
    event.altKey) return;
  if (runToastAction()) event.preventDefault();
});
