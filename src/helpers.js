// Small helpers every file of the page uses.
'use strict';

function el(id) { return document.getElementById(id); }

// What a failed call says: the host's refusal arrives as its own text, a fault as an Error.
function errorText(err) {
  if (err && typeof err.message === 'string' && err.message) return err.message;
  return err === null || err === undefined ? '' : String(err);
}
