// Writing markup: esc() for one value, and the html`` template, which escapes every value put
// into it by default. The views are written with it.
'use strict';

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
