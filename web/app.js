// The page: the editor, the run in a worker, the output, the downloads.
import { EditorView, basicSetup } from "codemirror";
import { StreamLanguage, syntaxHighlighting } from "@codemirror/language";
import { classHighlighter } from "@lezer/highlight";
import { StateEffect, StateField } from "@codemirror/state";
import { Decoration, keymap } from "@codemirror/view";
import { Prec } from "@codemirror/state";
import { instantiateCheck } from "./check.js";
import { escaped } from "./tessel.js";
import { KEYWORDS } from "tessel-language";

const KEEP_OUTPUT = 256 * 1024; // bytes of output kept; older ones are dropped

// ---- The editor --------------------------------------------------------------------

// The language's keywords, from the tokenizer's table; none is a prefix of another.
const KEYWORD = new RegExp(`^(${KEYWORDS.map((k) => k.replace("$", "\\$")).join("|")})`, "i");
const basic = StreamLanguage.define({
  token(stream) {
    if (stream.eatSpace()) return null;
    if (stream.match(/^rem/i)) {
      stream.skipToEnd();
      return "comment";
    }
    if (stream.match(/^"[^"]*"?/)) return "string";
    if (stream.match(/^0x[0-9a-f]+/i) || stream.match(/^\d+/)) return "number";
    if (stream.match(KEYWORD)) return "keyword";
    stream.next();
    return null;
  },
});

// Marked lines: the failing line of a run, and the lines the check finds
// fault with. An effect sets one kind anew: { kind, lines: [positions] }.
const setMarks = StateEffect.define();
const marked = StateField.define({
  create: () => ({ run: [], error: [], warning: [], spot: [] }),
  update(marks, tr) {
    const mapped = {};
    for (const k of Object.keys(marks)) mapped[k] = marks[k].map((p) => tr.changes.mapPos(p));
    for (const e of tr.effects) if (e.is(setMarks)) mapped[e.value.kind] = e.value.lines;
    return mapped;
  },
  provide: (f) =>
    EditorView.decorations.from(f, (marks) => {
      const ranges = [];
      // The most serious kind last: on a line with several, its look wins (the
      // style sheet orders them the same way).
      for (const [kind, cls] of [["warning", "cm-warning-line"], ["error", "cm-check-error-line"], ["run", "cm-error-line"]])
        for (const p of marks[kind]) ranges.push(Decoration.line({ class: cls }).range(p));
      // The spot each diagnostic names: the character there (none at a line's end).
      for (const p of marks.spot) ranges.push(Decoration.mark({ class: "cm-spot" }).range(p, p + 1));
      ranges.sort((a, b) => a.from - b.from);
      return Decoration.set(ranges, true);
    }),
});

const editor = new EditorView({
  doc: initialProgram(),
  extensions: [
    // Ctrl/Cmd+Enter runs the program (and puts no blank line into it).
    Prec.highest(keymap.of([{ key: "Mod-Enter", run: () => (run(), true) }])),
    EditorView.contentAttributes.of({ "aria-label": "BASIC program" }),
    // Tokens carry tok-* classes, so that the style sheet gives their colours
    // in the light and the dark theme alike.
    syntaxHighlighting(classHighlighter),
    basicSetup, basic, marked, EditorView.updateListener.of((u) => {
    if (u.docChanged) {
      clearMark();
      scheduleCheck();
    }
  })],
  parent: document.getElementById("editor"),
});

function clearMark() {
  editor.dispatch({ effects: setMarks.of({ kind: "run", lines: [] }) });
}

// ---- The check, as you type ----------------------------------------------------------

const checker = fetch("check.wasm").then((r) => r.arrayBuffer()).then(instantiateCheck);
let checkTimer = null;

function scheduleCheck() {
  clearTimeout(checkTimer);
  checkTimer = setTimeout(runCheck, 300);
}

async function runCheck() {
  const check = await checker;
  const bytes = programBytes();
  const list = document.getElementById("diagnostics");
  const loaded = check.load(bytes);
  if (loaded.status !== 0) {
    list.textContent = loaded.message;
    return [];
  }
  const found = check.run(bytes, "program.bas");
  // The loader's offsets count no carriage return before a line feed, nor
  // does the editor's text.
  const spotOf = (offset) => Math.min(new TextDecoder().decode(loaded.text.subarray(0, offset)).length, editor.state.doc.length);
  const lines = { error: [], warning: [] };
  const spots = [];
  for (const d of found) {
    const spot = spotOf(d.offset);
    lines[d.severity].push(editor.state.doc.lineAt(spot).from);
    if (spot < editor.state.doc.lineAt(spot).to) spots.push(spot);
  }
  editor.dispatch({ effects: [setMarks.of({ kind: "error", lines: lines.error }),
    setMarks.of({ kind: "warning", lines: lines.warning }), setMarks.of({ kind: "spot", lines: spots })] });
  const errors = found.filter((d) => d.severity === "error").length;
  list.textContent = found.length === 0 ? "The check finds nothing wrong."
    : found.map((d) => d.text).join("") + `${errors} error${errors === 1 ? "" : "s"}, ` +
      `${found.length - errors} warning${found.length - errors === 1 ? "" : "s"}`;
  return found;
}

// The program's bytes, as a file would hold them (UTF-8).
function programBytes() {
  return new TextEncoder().encode(editor.state.doc.toString());
}

function setProgram(text) {
  editor.dispatch({ changes: { from: 0, to: editor.state.doc.length, insert: text } });
}

// ---- Share links -------------------------------------------------------------------

function toBase64Url(bytes) {
  let s = "";
  for (const b of bytes) s += String.fromCharCode(b);
  return btoa(s).replaceAll("+", "-").replaceAll("/", "_").replace(/=+$/, "");
}

// The text a share link carries, or null when the fragment is none of ours:
// base64url of UTF-8 as toBase64Url writes it, every bit used (a length of
// 4k+1 characters, stray bits, or bytes that are not UTF-8 are refused).
function fromBase64Url(text) {
  if (text.length % 4 === 1) return null;
  let s;
  try {
    s = atob(text.replaceAll("-", "+").replaceAll("_", "/"));
  } catch {
    return null;
  }
  const bytes = Uint8Array.from(s, (c) => c.charCodeAt(0));
  if (toBase64Url(bytes) !== text) return null;
  try {
    return new TextDecoder("utf-8", { fatal: true }).decode(bytes);
  } catch {
    return null;
  }
}

const DEFAULT_PROGRAM = '10 for i = 1 to 5\n20 print "hello "; i\n30 next i\n40 end\n';

// The program of the address's fragment: { text } for a share link's, null
// for none, { bad } for a fragment that holds no program.
function linkedProgram() {
  if (location.hash === "" || location.hash === "#") return null;
  const m = location.hash.match(/^#program=([A-Za-z0-9_-]*)$/);
  const text = m ? fromBase64Url(m[1]) : null;
  return text === null ? { bad: true } : { text };
}

function initialProgram() {
  const linked = linkedProgram();
  return linked?.text ?? DEFAULT_PROGRAM;
}

// A share link opened in the same tab, or a fragment that is no link.
function takeLinkedProgram() {
  const linked = linkedProgram();
  if (linked === null) return;
  if (linked.bad) {
    showStatus("The address holds no program of a share link: the editor keeps what it has.", true);
    return;
  }
  if (linked.text !== editor.state.doc.toString()) setProgram(linked.text);
}
window.addEventListener("hashchange", takeLinkedProgram);

document.getElementById("share").onclick = async () => {
  const url = `${location.origin}${location.pathname}#program=${toBase64Url(programBytes())}`;
  history.replaceState(null, "", url);
  try {
    await navigator.clipboard.writeText(url);
    showStatus("The link to this program is in the address bar and on the clipboard.");
  } catch {
    showStatus("The link to this program is in the address bar.");
  }
};

// ---- Downloads ---------------------------------------------------------------------

function download(name, bytes, type) {
  const url = URL.createObjectURL(new Blob([bytes], { type }));
  const a = Object.assign(document.createElement("a"), { href: url, download: name });
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 1000);
}

document.getElementById("download-bas").onclick = () => download("program.bas", programBytes(), "text/plain");

// The prebuilt image with this program in its slot: tessel-bake --image's
// own code (check.wasm), so the page bakes only what the build bakes.
async function firmwareBytes(format) {
  const bytes = programBytes();
  const response = await fetch(`firmware.${format}`);
  if (!response.ok) throw new Error("this page was built without a firmware image");
  const image = new Uint8Array(await response.arrayBuffer());
  return (await checker).bake(bytes, format, image);
}

// The formats of the prebuilt image this page was built with (firmware.json);
// without one the buttons say so before anyone clicks them.
fetch("firmware.json")
  .then((r) => (r.ok ? r.json() : { formats: [] }))
  .catch(() => ({ formats: [] }))
  .then(({ formats }) => {
    for (const format of ["bin", "hex"]) {
      if (formats.includes(format)) continue;
      const button = document.getElementById(`download-${format}`);
      button.disabled = true;
      button.title = "This page was built without a firmware image: make image, then make web";
    }
    if (formats.length === 0)
      document.getElementById("flash-hint").textContent =
        "This page was built without a firmware image, so it offers none: build one with make image, then make web.";
  });

for (const format of ["bin", "hex"]) {
  document.getElementById(`download-${format}`).onclick = async () => {
    try {
      download(`tessel.${format}`, await firmwareBytes(format), "application/octet-stream");
    } catch (e) {
      showStatus(`No firmware image: ${e.message}`, true);
    }
  };
}

// ---- Examples ----------------------------------------------------------------------

fetch("examples.json")
  .then((r) => r.json())
  .then((examples) => {
    const select = document.getElementById("examples");
    for (const e of examples) select.append(new Option(e.name, e.text));
    select.onchange = () => {
      if (select.value) setProgram(select.value);
    };
  });

// ---- The run -----------------------------------------------------------------------

const wasm = fetch("tessel.wasm").then((r) => r.arrayBuffer());
const output = document.getElementById("output");
let received = [];
let receivedBytes = 0;
let dropped = 0;
let worker = null;

function showStatus(text, failed = false) {
  const status = document.getElementById("status");
  status.textContent = text;
  status.classList.toggle("failed", failed);
}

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

function render() {
  const all = new Uint8Array(receivedBytes);
  let at = 0;
  for (const chunk of received) {
    all.set(chunk, at);
    at += chunk.length;
  }
  let text;
  if (document.getElementById("control-bytes").checked) {
    text = escapedOutput(all).replaceAll("\\x0A", "\\n\n");
  } else {
    // The serial bytes as UTF-8, which is what a program's literals hold
    // (a byte that is none shows as U+FFFD).
    text = new TextDecoder("utf-8").decode(all).replaceAll("\r\n", "\n");
  }
  output.textContent = (dropped ? `[${dropped} earlier bytes dropped]\n` : "") + text;
  output.scrollTop = output.scrollHeight;
}

function keep(bytes) {
  received.push(bytes);
  receivedBytes += bytes.length;
  while (receivedBytes > KEEP_OUTPUT && received.length > 1) {
    const old = received.shift();
    receivedBytes -= old.length;
    dropped += old.length;
  }
}

// The output is drawn again at most ten times a second.
let pending = false;
function scheduleRender() {
  if (pending) return;
  pending = true;
  setTimeout(() => {
    pending = false;
    render();
  }, 100);
}

async function markProgramLine(number) {
  const bytes = programBytes();
  const start = (await checker).lineStart(bytes, number);
  if (start < 0) return;
  const before = new TextDecoder().decode((await checker).load(bytes).text.subarray(0, start));
  const row = before.split("\n").length;
  const line = editor.state.doc.line(Math.min(row, editor.state.doc.lines));
  // The line is marked and brought into view; the cursor stays where the
  // user has it, so that typing during a traced run goes where it was aimed.
  editor.dispatch({ effects: [setMarks.of({ kind: "run", lines: [line.from] }),
    EditorView.scrollIntoView(line.from, { y: "nearest" })] });
}

function stopWorker() {
  worker?.terminate();
  worker = null;
  document.getElementById("run").disabled = false;
  document.getElementById("stop").disabled = true;
}

// Runs the editor's program; resolves with how the run ended.
// The line bound: a whole number from 1 up, as tessel-run --max-lines takes
// it (an empty field is the default, 100000); null for anything else.
function maxLinesValue() {
  const input = document.getElementById("max-lines");
  if (input.validity?.badInput) return null; // typed text that is no number at all
  const field = input.value.trim();
  if (field === "") return 100000;
  if (!/^[0-9]+$/.test(field) || field.length > 12 || Number(field) < 1) return null;
  return Number(field);
}

// Each run's number; Stop moves it on, so that a run stopped before its
// worker started (while the interpreter's module was still coming) never
// starts one.
let runNumber = 0;

async function run() {
  stopWorker();
  const number = ++runNumber;
  clearMark();
  received = [];
  receivedBytes = 0;
  dropped = 0;
  render();
  showStatus("Running…");
  // On a narrow screen the output sits below the editor: bring it into view.
  if (output.getBoundingClientRect().top > window.innerHeight) output.scrollIntoView({ block: "start" });
  document.getElementById("run").disabled = true;
  document.getElementById("stop").disabled = false;
  const trace = document.getElementById("trace").checked;
  const maxLines = maxLinesValue();
  if (maxLines === null) {
    stopWorker();
    const message = "Max lines takes a whole number from 1 up, as --max-lines does";
    showStatus(message, true);
    document.getElementById("max-lines").focus();
    return { done: true, status: 7, message, lines: 0 };
  }
  const bytes = (await wasm).slice(0);
  const loaded = (await checker).load(programBytes());
  if (number !== runNumber) return { done: true, stopped: true, status: null, lines: 0 };
  if (loaded.status !== 0) {
    stopWorker();
    showStatus(loaded.message, true);
    return { done: true, status: loaded.status, message: loaded.message, lines: 0 };
  }
  worker = new Worker("worker.js", { type: "module" });
  return new Promise((resolve) => {
    worker.onmessage = async ({ data }) => {
      if (data.output) {
        keep(data.output);
        scheduleRender();
      }
      if (data.line !== undefined && !data.done) {
        document.getElementById("trace-line").textContent = `running line ${data.line}`;
        markProgramLine(data.line);
      }
      if (data.done) {
        stopWorker();
        render();
        if (data.status === 0) {
          showStatus(`ended cleanly after ${data.lines} lines`);
        } else {
          // An interpreter error is told by the check module, in tessel-run's words.
          if (data.message === undefined) data.message = (await checker).describe(programBytes(), data.status, data.line);
          showStatus(data.message, true);
          if (data.status >= 1 && data.status <= 6) markProgramLine(data.line);
        }
        resolve(data);
      }
    };
    worker.postMessage({ wasm: bytes, program: loaded.text, maxLines, trace, keep: KEEP_OUTPUT }, [bytes]);
  });
}

document.getElementById("run").onclick = run;
document.getElementById("stop").onclick = () => {
  ++runNumber;
  // Focus goes to Run before Stop is disabled, so that it is not lost to the
  // page with the button that held it.
  document.getElementById("run").disabled = false;
  document.getElementById("run").focus();
  stopWorker();
  render();
  showStatus("Stopped.");
};
document.getElementById("control-bytes").onchange = render;

// For the tests that drive the page.
window.tesselPage = {
  setProgram,
  run,
  stop: () => document.getElementById("stop").click(),
  output: () => output.textContent,
  program: () => editor.state.doc.toString(),
  check: async () => (await runCheck()).map((d) => d.text),
  diagnostics: () => document.getElementById("diagnostics").textContent,
  firmwareBytes: async (format) => Array.from(await firmwareBytes(format)),
};

scheduleCheck();
if (linkedProgram()?.bad) takeLinkedProgram();

// Offline once loaded.
if ("serviceWorker" in navigator && location.protocol !== "file:") navigator.serviceWorker.register("sw.js");
