// The registry of the main area's views, which knows the one shown.
//
// A view lives in its own file in this folder, registers itself with `views.register` and is
// loaded by index.html after this file and before app.js, whose start draws the first view.
'use strict';

// A view is { show(...args), refresh() }: `show` draws it into the main area; `refresh`, when
// given, is what it does when the data under it changed (a reload, a new currency), and is
// otherwise `show` again without arguments. The summary is the first view and the default.
const views = (function () {
  const registered = new Map();
  let current = 'summary';

  function named(name) {
    const view = registered.get(name);
    if (!view) throw new Error('No view named "' + name + '"');
    return view;
  }

  return {
    register: function (name, view) {
      if (registered.has(name)) throw new Error('A view named "' + name + '" is already registered');
      if (!view || typeof view.show !== 'function') throw new Error('The view "' + name + '" has no show function');
      registered.set(name, view);
    },
    get current() { return current; },
    // Made current before it draws, so that a view can tell it is the one being shown.
    show: function (name, ...args) {
      const view = named(name);
      current = name;
      return view.show(...args);
    },
    refresh: function () {
      const view = named(current);
      return view.refresh ? view.refresh() : view.show();
    }
  };
})();
