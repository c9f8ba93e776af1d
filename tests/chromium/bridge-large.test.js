'use strict';
// The scenarios of tests/e2e/bridge-large.test.js in Chromium, with the Windows shell's bridge script.
require('../e2e/harness').useEngine(require('./engine'));
require('../e2e/bridge-large.test.js');
