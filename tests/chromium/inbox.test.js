'use strict';
// The Inbox scenario of tests/e2e/inbox.test.js in Chromium, with the Windows shell's bridge script.
require('../e2e/harness').useEngine(require('./engine'));
require('../e2e/inbox.test.js');
