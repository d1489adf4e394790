// Who is logged in, and logging in and out. Whether a write needs a login
// is the server's to say (GET /api/session); the page only shows it and
// disables what the user may not do.

const stateText = document.getElementById("login-state");
const form = document.getElementById("login-form");
const logout = document.getElementById("logout");
let session = { can_write: false, login_needed: true, user: null, slots: [] };
const listeners = [];

function describe() {
  if (session.read_only) return "Read-only: nobody writes here";
  if (!session.login_needed) return "No login needed (loopback)";
  if (!session.user) return "Not logged in: log in to write";
  return `Logged in as ${session.user}${session.can_write ? "" : " (may only look)"}`;
}

function show() {
  stateText.textContent = describe();
  form.hidden = !session.login_needed || session.read_only || session.user !== null;
  logout.hidden = session.user === null;
  for (const listener of listeners) listener(session);
}

async function refresh() {
  const response = await fetch("/api/session");
  session = await response.json();
  show();
}

async function post(path, body) {
  return fetch(path, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify(body),
  });
}

export function currentSession() {
  return session;
}

export function onSession(listener) {
  listeners.push(listener);
}

export async function setUpLogin() {
  form.addEventListener("submit", async (event) => {
    event.preventDefault();
    const response = await post("/api/login", {
      user: document.getElementById("login-user").value,
      password: document.getElementById("login-password").value,
    });
    document.getElementById("login-password").value = "";
    if (!response.ok) {
      const answer = await response.json();
      stateText.textContent = answer.error;
      return;
    }
    await refresh();
  });
  logout.addEventListener("click", async () => {
    await post("/api/logout", {});
    await refresh();
  });
  await refresh();
}
