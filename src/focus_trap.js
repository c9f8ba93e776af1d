// Keeps the keyboard inside a modal dialog while it is open: the dialog takes the focus (its
// first control), Tab and Shift+Tab go round its own controls, Escape asks it to close, and
// once released the focus goes back to where it was before the dialog opened.
//
// Tab is moved here rather than left to the engine, so that the order is the dialog's own
// whatever lies around it (the page behind stays in the engine's tab order).
'use strict';

const FOCUSABLE = 'a[href], button, input:not([type="hidden"]), select, textarea, [tabindex]';

function focusablesIn(box) {
  return Array.from(box.querySelectorAll(FOCUSABLE)).filter(function (node) {
    return !node.disabled && node.tabIndex >= 0 && !node.closest('[hidden]');
  });
}

// Traps the focus in `box` until the returned release() runs. `onEscape` is what Escape does
// (normally the dialog's own close, which releases the trap).
function trapFocus(box, onEscape) {
  const before = document.activeElement;

  function onKey(event) {
    if (event.key === 'Escape') {
      event.preventDefault();
      event.stopPropagation();
      onEscape();
      return;
    }
    // WebKitGTK names Shift+Tab "Unidentified" (GTK's ISO_Left_Tab): the key's code still says Tab.
    if ((event.key !== 'Tab' && event.code !== 'Tab') || event.altKey || event.ctrlKey || event.metaKey) return;
    const all = focusablesIn(box);
    if (!all.length) return;
    event.preventDefault();
    const at = all.indexOf(document.activeElement);
    // From outside the dialog (a click on its backdrop leaves the focus on the body) Tab
    // comes back in at the first control, Shift+Tab at the last.
    let next;
    if (at < 0) next = event.shiftKey ? all.length - 1 : 0;
    else next = (at + (event.shiftKey ? -1 : 1) + all.length) % all.length;
    all[next].focus();
  }

  // Capture: the keys belong to the dialog before any handler of the page behind sees them.
  document.addEventListener('keydown', onKey, true);
  const first = focusablesIn(box)[0];
  if (first) first.focus();

  return {
    release: function () {
      document.removeEventListener('keydown', onKey, true);
      // Back where the user was, unless that control has gone meanwhile.
      if (before && before !== document.body && before.isConnected && typeof before.focus === 'function') before.focus();
    }
  };
}
