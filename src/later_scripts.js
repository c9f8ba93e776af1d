// The scripts the first picture does not need (the forms and the views other than the summary),
// held by index.html's <template id="laterScripts"> and run once the first picture is painted, so
// that they do not hold it back. Until they have run, the names the first picture's markup and
// the list call wait for them.
'use strict';

const laterScripts = (function () {
  let loaded = null;
  let ran = false;

  // Each script run in its order: a joined one (its text in the template) at once, one named by
  // its file as that file arrives.
  function runAll() {
    const held = el('laterScripts');
    if (!held) return Promise.resolve();
    let last = Promise.resolve();
    for (const source of held.content.querySelectorAll('script')) {
      const script = document.createElement('script');
      // Its attribute as written: the template's own document has no address to resolve it against.
      const file = source.getAttribute('src');
      if (file) {
        script.src = file;
        script.async = false;
        last = new Promise(function (resolve, reject) {
          script.onload = resolve;
          script.onerror = function () { reject(new Error('The page could not load ' + file)); };
        });
      } else {
        script.textContent = source.textContent;
      }
      document.body.appendChild(script);
    }
    held.remove();
    return last;
  }

  return {
    // Runs them the first time it is called; every call's promise settles once they have run.
    load: function () {
      if (!loaded) loaded = runAll().then(function () { ran = true; });
      return loaded;
    },
    get ran() { return ran; }
  };
})();

// Declared again by the later scripts, which replace these.
for (const name of ['newExpense', 'showInbox', 'loadItem']) {
  window[name] = function (...args) {
    return laterScripts.load().then(function () { return window[name](...args); });
  };
}
