'use strict';
// The axe-core scenario of tests/e2e/axe.test.js in Chromium, with the Windows shell's bridge script.
require('../e2e/harness').useEngine(require('./engine'));
require('../e2e/axe.test.js');
