// More ▾ → "About Parvella Expenses": the product's name and version from the host, and a button
// that opens the third-party notices in the system's viewer. A modal dialog like the business
// dialog (focus_trap.js): it takes the focus, Escape closes it, the focus goes back.
'use strict';

const aboutDialog = (function () {
  let trap = null;

  function backdrop() { return document.getElementById('aboutModal'); }

  function markup(about) {
    return html`<div class="modal about" role="dialog" aria-modal="true" aria-labelledby="aboutTitle" aria-describedby="aboutVersion">
      <div class="about__head">
        <div class="logo" aria-hidden="true">P</div>
        <div>
          <h3 id="aboutTitle">${about.name}</h3>
          <div class="about__version" id="aboutVersion">Version ${about.version}</div>
        </div>
      </div>
      <p class="about__text">Built with open-source software: the third-party notices name each library with its copyright and licence.</p>
      <div class="modal-actions">
        <button type="button" class="btn btn-secondary" data-about="notices">Third-party notices</button>
        <button type="button" class="btn btn-primary" data-about="close">Close</button>
      </div>
    </div>`;
  }

  async function openNotices() {
    try {
      await DB.openNotices();
    } catch (err) {
      showToast('Could not open the third-party notices');
    }
  }

  function onClick(event) {
    const button = event.target.closest('[data-about]');
    if (!button) return;
    if (button.dataset.about === 'close') close();
    else openNotices();
  }

  function close() {
    const box = backdrop();
    if (box) box.classList.remove('open');
    if (trap) {
      const held = trap;
      trap = null;
      held.release();
    }
  }

  async function open() {
    const about = await DB.about().catch(function () { return null; });
    if (!about) showToast('Could not open About');
    if (!about || trap) return;
    let box = backdrop();
    if (!box) {
      box = document.createElement('div');
      box.className = 'modal-bg';
      box.id = 'aboutModal';
      box.addEventListener('click', onClick);
      document.body.appendChild(box);
    }
    box.innerHTML = markup(about);
    box.classList.add('open');
    trap = trapFocus(box.querySelector('.modal'), close);
    // Close is the dialog's default: Enter or Space dismisses it, Tab reaches the notices.
    box.querySelector('[data-about="close"]').focus();
  }

  moreMenu.handle('about', open);

  return { open: open, close: close, get isOpen() { return trap !== null; } };
})();
