// The serial output pane: the bytes a run sent, the newest KEEP of them kept,
// shown as UTF-8 or with their control bytes escaped, and at board speed
// when asked: as fast as USART2 sends them at 115200 baud (10 bits a byte,
// 8N1), so that a program's output appears as on a terminal.
import { escaped } from "./tessel.js";

const KEEP = 256 * 1024; // bytes of output kept; older ones are dropped
export const BAUD = 115200;
export const BYTES_PER_SECOND = BAUD / 10;

// The output with every control byte escaped as the reports write them, and
// a backslash doubled, so that printed text never reads as an escape.
function escapedOutput(bytes) {
  let out = "";
  let from = 0;
  for (let i = 0; i <= bytes.length; ++i) {
    if (i === bytes.length || bytes[i] === 0x5c) {
      out += escaped(bytes.subarray(from, i));
      if (i < bytes.length) out += "\\\\";
      from = i + 1;
    }
  }
  return out;
}

export class Output {
  // element: the <pre>; options(): { controlBytes, boardSpeed } as now set;
  // notice: where a cut output says that its start is dropped.
  constructor(element, options, notice) {
    this.element = element;
    this.notice = notice;
    this.options = options;
    this.clear();
  }

  clear() {
    this.chunks = [];
    this.kept = 0;
    this.dropped = 0;
    this.total = 0;
    this.started = performance.now();
    clearTimeout(this.timer);
    this.timer = null;
    this.pending = false;
    this.draw();
  }

  // A run's new bytes, and how many before them the worker dropped unsent.
  add(bytes, droppedBefore = 0) {
    this.dropped += droppedBefore;
    this.total += droppedBefore;
    this.chunks.push(bytes);
    this.kept += bytes.length;
    this.total += bytes.length;
    while (this.kept > KEEP && this.chunks.length > 1) {
      const old = this.chunks.shift();
      this.kept -= old.length;
      this.dropped += old.length;
    }
    this.schedule();
  }

  // The kept bytes, one array.
  bytes() {
    const all = new Uint8Array(this.kept);
    let at = 0;
    for (const c of this.chunks) {
      all.set(c, at);
      at += c.length;
    }
    return all;
  }

  // How long the board takes to send what this run sent.
  boardSeconds() {
    return this.total / BYTES_PER_SECOND;
  }

  // Drawn again at most ten times a second; at board speed, until what the
  // board would have sent by now is shown.
  schedule() {
    if (this.pending) return;
    this.pending = true;
    this.timer = setTimeout(() => {
      this.pending = false;
      this.draw();
    }, 100);
  }

  // The bytes the board has sent since the run began, at 115200 baud.
  sendable() {
    return Math.floor(((performance.now() - this.started) / 1000) * BYTES_PER_SECOND);
  }

  draw() {
    let bytes = this.bytes();
    let behind = false;
    if (this.options().boardSpeed) {
      const sent = this.sendable() - this.dropped;
      if (sent < bytes.length) {
        bytes = bytes.subarray(0, Math.max(sent, 0));
        behind = true;
      }
    }
    let text;
    if (this.options().controlBytes) {
      text = escapedOutput(bytes).replaceAll("\\x0A", "\\n\n");
    } else {
      // The serial bytes as UTF-8, which is what a program's literals hold
      // (a byte that is none shows as U+FFFD).
      text = new TextDecoder("utf-8").decode(bytes).replaceAll("\r\n", "\n");
    }
    this.element.textContent = text;
    this.notice.textContent = this.dropped
      ? `The output's first ${this.dropped} bytes are dropped: the page keeps the newest ${KEEP}.`
      : "";
    this.notice.hidden = this.dropped === 0;
    this.element.scrollTop = this.element.scrollHeight;
    if (behind) this.schedule();
  }

  // Everything kept, as text (what Copy puts on the clipboard).
  text() {
    return new TextDecoder("utf-8").decode(this.bytes()).replaceAll("\r\n", "\n");
  }
}
