// The modal box of the panel: caption "Ostrel", the message and OK, as the
// desktop's. Boxes are shown one after another, each once it is dismissed.

const dialog = document.getElementById("message");
const text = document.getElementById("message-text");
// How many boxes were shown, so that one box following another shows.
let shown = 0;

function showOne(message) {
  return new Promise((resolve) => {
    text.textContent = message;
    dialog.dataset.shown = String(++shown);
    dialog.addEventListener("close", () => resolve(), { once: true });
    dialog.showModal();
    document.getElementById("message-ok").focus();
  });
}

export async function showMessages(messages) {
  const focused = document.activeElement;
  for (const message of messages) await showOne(message);
  if (messages.length > 0 && focused) focused.focus();
}
