// The rack view: every slot, empty or its module, with one indicator per
// channel (level, high latch, low latch) and, for the outputs, a click that
// sets the channel to the other level. A slot's box is built again only
// when its module changes; a change of levels or latches only sets the
// indicators' attributes.

import { currentSession, onSession } from "./login.js";

const slotsBox = document.getElementById("slots");
const shown = new Map(); // slot -> { key, box }

const bit = (word, channel) => (word >>> (channel - 1)) & 1;

function moduleText(slot) {
  if (!slot.present) return "empty";
  const kind = slot.bridged ? "bridged" : "simulated";
  return `${slot.di_channels} DI, ${slot.do_channels} DO, ${kind}`;
}

function channelName(kind, channel, level, high, low) {
  return `${kind.toUpperCase()} ${channel}: ${level ? "on" : "off"}, high latch ${high}, low latch ${low}`;
}

function element(tag, attributes = {}, text = "") {
  const made = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes)) made.setAttribute(name, value);
  if (text) made.textContent = text;
  return made;
}

async function post(path, body, status) {
  status.textContent = "";
  try {
    const response = await fetch(path, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(body),
    });
    const answer = await response.json();
    if (!response.ok) status.textContent = answer.why ?? answer.error;
  } catch (error) {
    status.textContent = `The server cannot be reached: ${error.message}`;
  }
}

function channelRow(slot, kind, count, status) {
  const row = element("div", { class: "channels", role: "group", "aria-label": `Slot ${slot.slot} ${kind.toUpperCase()}` });
  row.append(element("span", { class: "kind", "aria-hidden": "true" }, kind.toUpperCase()));
  for (let channel = 1; channel <= count; channel++) {
    const attributes = { class: "ch", "data-slot": slot.slot, "data-kind": kind, "data-channel": channel };
    let indicator;
    if (kind === "do") {
      indicator = element("button", { ...attributes, type: "button" }, String(channel));
      indicator.addEventListener("click", () => {
        const level = indicator.dataset.level === "1" ? 0 : 1;
        post("/api/output", { slot: slot.slot, channel, level }, status);
      });
    } else {
      indicator = element("span", { ...attributes, role: "img" }, String(channel));
    }
    row.append(indicator);
  }
  return row;
}

function buildBox(slot) {
  const box = element("article", { class: "slot", "data-slot": slot.slot, "aria-labelledby": `slot-${slot.slot}-title` });
  box.append(element("h3", { id: `slot-${slot.slot}-title` }, `Slot ${slot.slot}: ${moduleText(slot)}`));
  box.append(element("p", { class: "link" }));
  box.append(element("p", { class: "details" }));
  if (slot.present) {
    const status = element("p", { class: "status", role: "status" });
    box.append(channelRow(slot, "di", slot.di_channels, status));
    box.append(channelRow(slot, "do", slot.do_channels, status));
    const clear = element("button", { type: "button", class: "clear" }, "Clear latches");
    clear.addEventListener("click", () => post("/api/clear", { slot: slot.slot }, status));
    box.append(clear, status);
  }
  return box;
}

function update(box, slot) {
  box.dataset.link = slot.link;
  const link = box.querySelector(".link");
  link.textContent = slot.link === "none" ? "" : slot.link === "up" ? `link up (${slot.endpoint})` : `link down: ${slot.why}`;
  link.className = slot.link === "down" ? "link down" : "link";
  const details = [];
  if (slot.loopback) details.push("loopback on");
  if (slot.faults.length > 0) details.push(`faults: ${slot.faults.join(", ")}`);
  box.querySelector(".details").textContent = details.join("; ");
  const writable = currentSession().can_write;
  for (const indicator of box.querySelectorAll(".ch")) {
    const channel = Number(indicator.dataset.channel);
    const kind = indicator.dataset.kind;
    const level = bit(slot[kind], channel);
    const high = bit(slot[`${kind}_high`], channel);
    const low = bit(slot[`${kind}_low`], channel);
    indicator.dataset.level = level;
    indicator.dataset.high = high;
    indicator.dataset.low = low;
    indicator.setAttribute("aria-label", channelName(kind, channel, level, high, low));
    if (kind === "do") {
      indicator.setAttribute("aria-pressed", level ? "true" : "false");
      indicator.disabled = !writable;
    }
  }
  const clear = box.querySelector(".clear");
  if (clear) clear.disabled = !writable;
}

export function showRack(slots) {
  for (const slot of slots) {
    const key = `${slot.present} ${slot.di_channels} ${slot.do_channels} ${slot.bridged}`;
    let entry = shown.get(slot.slot);
    if (!entry || entry.key !== key) {
      const box = buildBox(slot);
      if (entry) entry.box.replaceWith(box);
      else slotsBox.append(box);
      entry = { key, box };
      shown.set(slot.slot, entry);
    }
    entry.slot = slot;
    update(entry.box, slot);
  }
}

onSession(() => {
  for (const entry of shown.values()) update(entry.box, entry.slot);
});
