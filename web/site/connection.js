// The push channel: one WebSocket to the server that sent the page, which
// tells the rack as it is on (re)connecting and each change after. A lost
// channel shows at once and is opened again by itself, sooner at first.

const state = document.querySelector("[data-connection]");

function show(live) {
  state.dataset.connection = live ? "live" : "lost";
  state.textContent = live ? "Live" : "Connection lost - reconnecting";
  document.body.classList.toggle("rack-lost", !live);
}

export function connect(onMessage) {
  let wait = 250;
  const open = () => {
    const scheme = location.protocol === "https:" ? "wss:" : "ws:";
    const socket = new WebSocket(`${scheme}//${location.host}/ws`);
    socket.addEventListener("open", () => {
      wait = 250;
      show(true);
    });
    socket.addEventListener("message", (event) => onMessage(JSON.parse(event.data)));
    socket.addEventListener("close", () => {
      show(false);
      setTimeout(open, wait);
      wait = Math.min(wait * 2, 4000);
    });
  };
  show(false);
  open();
}
