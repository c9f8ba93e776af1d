// The page's state: the business details, the expenses as last read, the stored expense open
// in the form (null: none) and, from the start's first view until the whole list is in, the
// host's first_view answer (null otherwise). Every file reads these names; only the setters below
// change them.
'use strict';

let bizData = { name: '', email: '', currency: 'USD' };
let expenses = [];
let currentId = null;
let firstView = null;

function setBusiness(business) { bizData = business; }
function setExpenses(list) { expenses = list; }
function setCurrentId(id) { currentId = id; }
function setFirstView(answer) { firstView = answer; }
