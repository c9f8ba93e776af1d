// The page's state: the business details, the expenses as last read, the stored expense open in
// the form (null: none), the tax settings and the original amounts of the expenses paid in another
// currency ({id: {currency, amount}}). Every file reads these names; only the setters below change them.
'use strict';

let bizData = { name: '', email: '', currency: 'USD' };
let expenses = [];
let currentId = null;
let taxSettings = { country: null, rates: [], categories: {} };
let detailMarks = {};

function setBusiness(business) { bizData = business; }
function setExpenses(list) { expenses = list; }
function setCurrentId(id) { currentId = id; }
function setTaxSettings(settings) { taxSettings = settings; }
function setDetailMarks(marks) { detailMarks = marks; }
