// The top bar's "More ▾" menu: the actions that do not earn a button of their own.
//
// A menu button in the usual desktop way: Enter, Space or ArrowDown opens it on its first item,
// ArrowUp on its last; arrows, Home and End move; Enter or a click runs an item; Escape closes and
// gives focus back to the button; Tab or a click elsewhere closes. The list sits outside the
// button row because that row scrolls sideways on narrow windows and would clip it.
'use strict';

const moreMenu = (function () {
  const actions = new Map();

  function button() { return document.getElementById('moreBtn'); }
  function list() { return document.getElementById('moreList'); }
  function items() { return Array.from(list().querySelectorAll('[role="menuitem"]')); }
  function isOpen() { return !list().hidden; }

  function focusItem(index) {
    const all = items();
    if (all.length) all[(index + all.length) % all.length].focus();
  }

  function open(focusIndex) {
    list().hidden = false;
    button().setAttribute('aria-expanded', 'true');
    focusItem(focusIndex === undefined ? 0 : focusIndex);
  }

  function close(returnFocus) {
    if (!isOpen()) return;
    list().hidden = true;
    button().setAttribute('aria-expanded', 'false');
    if (returnFocus) button().focus();
  }

  // Closed before the action runs, so an action that moves focus (a view, a dialog) keeps it.
  function run(action) {
    close(true);
    const fn = actions.get(action);
    if (fn) return fn();
    if (laterScripts.ran) return undefined;
    // The later scripts give the rest of the actions.
    return laterScripts.load().then(function () {
      const given = actions.get(action);
      return given ? given() : undefined;
    });
  }

  function onButtonKey(event) {
    if (event.key === 'ArrowDown' || event.key === 'Enter' || event.key === ' ') {
      event.preventDefault();
      open(0);
    } else if (event.key === 'ArrowUp') {
      event.preventDefault();
      open(-1);
    }
  }

  function onListKey(event) {
    const all = items();
    const at = all.indexOf(document.activeElement);
    const moves = { ArrowDown: at + 1, ArrowUp: at - 1, Home: 0, End: -1 };
    if (event.key in moves) {
      event.preventDefault();
      focusItem(moves[event.key]);
    } else if (event.key === 'Escape') {
      event.preventDefault();
      close(true);
    } else if (event.key === 'Tab' || event.code === 'Tab') { // Shift+Tab is "Unidentified" in WebKitGTK
      close(false);
    } else if ((event.key === 'Enter' || event.key === ' ') && at >= 0) {
      event.preventDefault();
      run(all[at].dataset.action);
    }
  }

  function onListClick(event) {
    const item = event.target.closest('[role="menuitem"]');
    if (item) run(item.dataset.action);
  }

  function onDocumentPointer(event) {
    if (isOpen() && !list().contains(event.target) && !button().contains(event.target)) close(false);
  }

  // Loaded after the top bar's markup, so it is there to listen on.
  button().addEventListener('keydown', onButtonKey);
  list().addEventListener('keydown', onListKey);
  list().addEventListener('click', onListClick);
  document.addEventListener('mousedown', onDocumentPointer);

  return {
    // A view file names what its menu item does: moreMenu.handle('backups', fn).
    handle: function (action, fn) { actions.set(action, fn); },
    toggle: function () { if (isOpen()) close(true); else open(0); },
    close: close,
    get isOpen() { return isOpen(); },
    run: run
  };
})();
