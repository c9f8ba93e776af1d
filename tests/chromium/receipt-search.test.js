'use strict';
// The receipt search of tests/e2e/receipt-search.test.js in Chromium, with the Windows shell's bridge script.
require('../e2e/harness').useEngine(require('./engine'));
require('../e2e/receipt-search.test.js');
