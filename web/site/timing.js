// The timing view: the last minutes of a chosen slot, one row per channel
// with its level drawn over time and one mark per edge, a pulse (a channel
// that went to the other level and back between two looks of the server)
// drawn as a bold mark at the time it was seen, and above them the library
// calls on the slot, each naming the program that made it. Times are the
// trace's clock, in nanoseconds, as the server sends them.

const NS = 1e9;
const SPANS = [0.5, 1, 2, 5, 10, 30, 60, 120, 300].map((s) => s * NS);
const SVG = "http://www.w3.org/2000/svg";
const WIDTH = 1000;
const LEFT = 60;
const ROW = 18;
const CALLS_ROW = 22;

const view = document.getElementById("timing-view");
const choice = document.getElementById("timing-slot");
const spanText = document.getElementById("timing-span");
const liveButton = document.getElementById("timing-live");
const callText = document.getElementById("timing-call");

let slots = [];
let edges = [];
let calls = [];
let serverNow = 0;
let welcomedAt = 0; // edges and calls up to then came with the rack
let receivedAt = 0;
let spanIndex = 5;
let live = true;
let end = 0; // the right edge when not live

const nowEstimate = () => serverNow + (performance.now() - receivedAt) * 1e6;
const rightEdge = () => (live ? nowEstimate() : end);

function svg(tag, attributes = {}) {
  const made = document.createElementNS(SVG, tag);
  for (const [name, value] of Object.entries(attributes)) made.setAttribute(name, value);
  return made;
}

function forget() {
  const oldest = serverNow - SPANS[SPANS.length - 1];
  edges = edges.filter((edge) => edge.t >= oldest);
  calls = calls.filter((call) => call.t >= oldest);
}

export function takeMessage(message) {
  if (message.type === "hello") {
    slots = [];
    edges = message.edges;
    calls = message.calls;
    welcomedAt = message.now;
  } else {
    edges.push(...message.edges.filter((edge) => edge.t > welcomedAt));
    calls.push(...message.calls.filter((call) => call.t > welcomedAt));
  }
  for (const slot of message.slots) {
    const at = slots.findIndex((known) => known.slot === slot.slot);
    if (at >= 0) slots[at] = slot;
    else slots.push(slot);
  }
  serverNow = message.now;
  receivedAt = performance.now();
  forget();
  fillChoice();
  draw();
}

function fillChoice() {
  const present = slots.filter((slot) => slot.present).map((slot) => String(slot.slot));
  const options = [...choice.options].map((option) => option.value);
  if (present.join() === options.join()) return;
  const chosen = choice.value;
  choice.replaceChildren(...present.map((slot) => new Option(`Slot ${slot}`, slot)));
  if (present.includes(chosen)) choice.value = chosen;
}

// The level of the channel just before each time, from its level now back
// through its edges.
function rowPath(kind, channel, slot, from, to, x) {
  const mine = edges.filter((e) => e.slot === slot.slot && e.kind === kind && e.channel === channel && !e.pulse);
  let level = (slot[kind] >>> (channel - 1)) & 1;
  const points = [];
  for (let at = mine.length - 1; at >= 0 && mine[at].t > from; at--) {
    if (mine[at].t <= to) points.unshift({ t: mine[at].t, after: level });
    level = mine[at].level === 1 ? 0 : 1;
  }
  const y = (value) => (value ? 3 : ROW - 3);
  let d = `M ${LEFT} ${y(level)}`;
  for (const point of points) d += ` H ${x(point.t)} V ${y(point.after)}`;
  return d + ` H ${WIDTH}`;
}

function describeCall(call) {
  const words = call.call === "zel_WriteDO" ? ` do_word=0x${call.do_word.toString(16)}` : "";
  const seconds = (call.t / NS).toFixed(6);
  return `${seconds} s: pid ${call.pid} (${call.name}) ${call.call} slot ${call.slot}${words} result ${call.result}`;
}

function draw() {
  const slot = slots.find((s) => String(s.slot) === choice.value);
  const span = SPANS[spanIndex];
  const to = rightEdge();
  const from = to - span;
  spanText.textContent = `${span / NS} s shown${live ? ", live" : ""}`;
  liveButton.setAttribute("aria-pressed", live ? "true" : "false");
  if (!slot) {
    view.replaceChildren();
    return;
  }
  const x = (t) => LEFT + ((t - from) / span) * (WIDTH - LEFT);
  const rows = [];
  for (let c = 1; c <= slot.di_channels; c++) rows.push(["di", c]);
  for (let c = 1; c <= slot.do_channels; c++) rows.push(["do", c]);
  const height = CALLS_ROW + rows.length * ROW + 4;
  const picture = svg("svg", { viewBox: `0 0 ${WIDTH} ${height}`, role: "img", "aria-label": `Slot ${slot.slot}, ${span / NS} s` });

  const callRow = svg("g", { "data-kind": "calls", transform: "translate(0 0)" });
  callRow.append(svg("text", { x: 2, y: 14, class: "label" }));
  callRow.lastChild.textContent = "calls";
  for (const call of calls) {
    if (call.slot !== slot.slot || call.t < from || call.t > to) continue;
    const mark = svg("circle", { cx: x(call.t), cy: 11, r: 4, class: "call", "data-result": call.result });
    const title = svg("title");
    title.textContent = describeCall(call);
    mark.append(title);
    mark.addEventListener("pointerenter", () => (callText.textContent = describeCall(call)));
    callRow.append(mark);
  }
  picture.append(callRow);

  rows.forEach(([kind, channel], index) => {
    const row = svg("g", { "data-kind": kind, "data-channel": channel, transform: `translate(0 ${CALLS_ROW + index * ROW})` });
    const label = svg("text", { x: 2, y: ROW - 5, class: "label" });
    label.textContent = `${kind.toUpperCase()} ${channel}`;
    row.append(label, svg("line", { x1: LEFT, x2: WIDTH, y1: ROW, y2: ROW, class: "grid" }));
    row.append(svg("path", { d: rowPath(kind, channel, slot, from, to, x), class: "trace" }));
    for (const edge of edges) {
      if (edge.slot !== slot.slot || edge.kind !== kind || edge.channel !== channel) continue;
      if (edge.t < from || edge.t > to) continue;
      row.append(svg("line", {
        x1: x(edge.t), x2: x(edge.t), y1: 1, y2: ROW - 1, class: "edge",
        "data-level": edge.level, "data-pulse": edge.pulse ? 1 : 0, "data-time": edge.t,
      }));
    }
    picture.append(row);
  });
  view.replaceChildren(picture);
}

function zoom(by) {
  spanIndex = Math.min(SPANS.length - 1, Math.max(0, spanIndex + by));
  draw();
}

function pan(fraction) {
  const newest = nowEstimate();
  end = Math.min(newest, rightEdge() + SPANS[spanIndex] * fraction);
  live = end >= newest;
  draw();
}

export function setUpTiming() {
  choice.addEventListener("change", draw);
  document.getElementById("timing-zoom-in").addEventListener("click", () => zoom(-1));
  document.getElementById("timing-zoom-out").addEventListener("click", () => zoom(1));
  document.getElementById("timing-earlier").addEventListener("click", () => pan(-0.25));
  document.getElementById("timing-later").addEventListener("click", () => pan(0.25));
  liveButton.addEventListener("click", () => {
    live = true;
    draw();
  });
  view.addEventListener("keydown", (event) => {
    const keys = { ArrowLeft: () => pan(-0.25), ArrowRight: () => pan(0.25), "+": () => zoom(-1), "-": () => zoom(1) };
    if (keys[event.key]) {
      keys[event.key]();
      event.preventDefault();
    }
  });
  view.addEventListener("wheel", (event) => {
    zoom(event.deltaY < 0 ? -1 : 1);
    event.preventDefault();
  }, { passive: false });
  let dragFrom = null;
  view.addEventListener("pointerdown", (event) => (dragFrom = event.clientX));
  view.addEventListener("pointerup", (event) => {
    if (dragFrom === null) return;
    const moved = (dragFrom - event.clientX) / view.clientWidth;
    dragFrom = null;
    if (Math.abs(moved) > 0.01) pan(moved);
  });
  // While live, the view moves with the time even when nothing changes.
  setInterval(() => {
    if (live && slots.length > 0) draw();
  }, 500);
}
