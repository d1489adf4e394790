// The panel: the desktop dialog's fields and three buttons. A click sends
// every field's text to the server, which runs the panel's own command
// (the same code as the desktop's); the fields it set are shown, then each
// box it raised, one after another, captioned "Ostrel". While a command or
// a box is under way, the panel takes no clicks.

import { showMessages } from "./message.js";

const fields = () => document.querySelectorAll(".panel input[data-control]");
let busy = false;

async function click(button) {
  if (busy) return;
  busy = true;
  try {
    const texts = {};
    for (const field of fields()) texts[field.dataset.control] = field.value;
    const response = await fetch("/api/panel", {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ button: Number(button.dataset.control), fields: texts }),
    });
    const answer = await response.json();
    if (!response.ok) {
      await showMessages([answer.error]);
      return;
    }
    for (const [id, text] of Object.entries(answer.fields)) {
      const field = document.querySelector(`.panel input[data-control="${id}"]`);
      if (field) field.value = text;
    }
    // For the benchmark: when the fields show the command's results.
    performance.mark("panel filled");
    await showMessages(answer.messages);
  } catch (error) {
    await showMessages([`The server cannot be reached: ${error.message}`]);
  } finally {
    busy = false;
  }
}

export function setUpPanel() {
  for (const button of document.querySelectorAll(".panel button[data-control]"))
    button.addEventListener("click", () => click(button));
}
