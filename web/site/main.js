// The page: the panel, the rack and the timing view, fed by the push
// channel.

import { connect } from "./connection.js";
import { setUpLogin } from "./login.js";
import { setUpPanel } from "./panel.js";
import { showRack } from "./rack.js";
import { setUpTiming, takeMessage } from "./timing.js";

setUpPanel();
setUpTiming();
connect((message) => {
  showRack(message.slots);
  // For the benchmark: when the rack view shows a change.
  performance.mark(`rack ${message.now}`);
  takeMessage(message);
});
setUpLogin();
