// The registry of the main area's views, which knows the one shown.
//
// A view lives in its own file in this folder, registers itself with `views.register` and is
// loaded by index.html after this file and before app.js, whose start draws the first view, or
// held back by it with the later scripts (later_scripts.js).
'use strict';

// A view is { show(...args), refresh(), opens(...args), keepsList }: `show` draws it into the
// main area; `refresh`, when given, is what it does when the data under it changed (a reload, a
// new currency), and is otherwise `show` again without arguments. Either way the registry's
// refresh draws the list once for the change. The summary is the first view and the default.
//
// Taking the main area is the same for every view, so the registry does it before `show`: the
// expense open in the list closes (or becomes the one `opens` names for the same arguments), the
// list is drawn again to show that, and a narrow window's sidebar gives way. A view with
// `keepsList` (the import preview) is drawn with the list and the sidebar left as they are.
const views = (function () {
  const registered = new Map();
  let current = 'summary';

  function named(name) {
    const view = registered.get(name);
    if (!view) throw new Error('No view named "' + name + '"');
    return view;
  }

  // Made current before it draws, so that a view can tell it is the one being shown. A view of the
  // later scripts asked for before they have run is shown once they have.
  function show(name, ...args) {
    if (!registered.has(name) && !laterScripts.ran) return laterScripts.load().then(function () { return show(name, ...args); });
    const view = named(name);
    current = name;
    if (!view.keepsList) {
      setCurrentId(view.opens ? view.opens(...args) : null);
      render();
      closeSidebarMobile();
    }
    return view.show(...args);
  }

  return {
    register: function (name, view) {
      if (registered.has(name)) throw new Error('A view named "' + name + '" is already registered');
      if (!view || typeof view.show !== 'function') throw new Error('The view "' + name + '" has no show function');
      registered.set(name, view);
    },
    get current() { return current; },
    show: show,
    refresh: function () {
      const view = named(current);
      // Taking the main area draws the list; a view that keeps it as it is has it drawn here.
      if (!view.refresh && !view.keepsList) return show(current);
      render();
      return view.refresh ? view.refresh() : show(current);
    }
  };
})();
