// What every view of the main area is built on: the markup template that escapes by default
// and the registry that knows which view is shown.
//
// A view lives in its own file under views/, registers itself with `views.register` and is
// loaded by index.html after this file and before app.js, whose start draws the first view.
'use strict';

// ---------------------------------------------------------------------------------------------
// Markup
// ---------------------------------------------------------------------------------------------

function esc(v) {
  if (v === null || v === undefined) return '';
  return String(v).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}

// Markup made by `html` or marked with `raw`: the one kind of value `html` puts in unescaped.
// Stored data arrives as JSON, so none of it can be one of these.
class Markup {
  constructor(text) { this.text = text; }
  toString() { return this.text; }
}

// Text the caller vouches for as markup, written as it is.
function raw(text) { return new Markup(String(text)); }

function markupOf(v) {
  if (v instanceof Markup) return v.text;
  if (Array.isArray(v)) return v.map(markupOf).join('');
  return esc(v);
}

// The template's own text with every line break and the indentation after it taken out:
// a template may spread its tags over lines for reading without adding text between them.
// Each call site hands the same strings array every time, so that is done once per site.
const templateTexts = new WeakMap();

function templateText(strings) {
  let texts = templateTexts.get(strings);
  if (!texts) {
    texts = strings.map(function (s) { return s.replace(/\n[ \t]*/g, ''); });
    templateTexts.set(strings, texts);
  }
  return texts;
}

// html`<b>${value}</b>`: every value goes through esc() unless it is Markup; an array puts in
// each of its items the same way, one after another. The result is Markup, so templates nest,
// and it becomes its text wherever a string is wanted (innerHTML, concatenation).
function html(strings, ...values) {
  const texts = templateText(strings);
  let out = texts[0];
  for (let i = 0; i < values.length; i++) out += markupOf(values[i]) + texts[i + 1];
  return new Markup(out);
}

// ---------------------------------------------------------------------------------------------
// Views
// ---------------------------------------------------------------------------------------------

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
