// The page's state: the business details, the expenses as last read, the stored expense open in
// the form (null: none), the tax settings, the original amounts of the expenses paid in another
// currency ({id: {currency, amount}}), the Inbox's drafts in the order they were added and, from
// the start's first view until the whole list is in, the host's first_view answer (null
// otherwise). Every file reads these names; only the setters below change them.
'use strict';

let bizData = { name: '', email: '', currency: 'USD' };
let expenses = [];
let currentId = null;
let taxSettings = { country: null, rates: [], categories: {} };
let detailMarks = {};
let drafts = [];
let firstView = null;

function setBusiness(business) { bizData = business; }
function setExpenses(list) { expenses = list; }
function setCurrentId(id) { currentId = id; }
function setTaxSettings(settings) { taxSettings = settings; }
function setDetailMarks(marks) { detailMarks = marks; }
function setDrafts(list) { drafts = list; }
function setFirstView(answer) { firstView = answer; }
