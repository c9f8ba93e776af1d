'use strict';
// The scenario of tests/e2e/tax-form.test.js (a form with two rates) in Chromium, with the Windows shell's bridge script.
require('../e2e/harness').useEngine(require('./engine'));
require('../e2e/tax-form.test.js');
