// The page: the editor and the check as you type, the run in a worker (with
// trace, step and the interpreter's state), the output, share links, your
// work kept, and the downloads.
import { instantiateCheck } from "./check.js";
import { editingExtensions, wireEditing } from "./editing.js";
import { codeMirror, createEditor, debuggerPart, replaceAsOneChange, setMarks, showPosition, withLineFeeds } from "./editor.js";
import { Output } from "./output.js";

const $ = (id) => document.getElementById(id);
const store = {
  get: (key) => {
    try {
      return localStorage.getItem(`tessel.${key}`);
    } catch {
      return null;
    }
  },
  set: (key, value) => {
    try {
      localStorage.setItem(`tessel.${key}`, value);
    } catch {
      // Storage refused (a private window, a full quota): the work is not kept.
    }
  },
};

const checker = fetch("check.wasm").then((r) => r.arrayBuffer()).then(instantiateCheck);
const hints = () => fetch("hints.json").then((r) => (r.ok ? r.json() : Promise.reject(new Error(r.statusText))));
const wasm = fetch("tessel.wasm").then((r) => r.arrayBuffer());

// ---- The program, kept as you type -----------------------------------------------------

const DEFAULT_PROGRAM = '10 for i = 1 to 5\n20 print "hello "; i\n30 next i\n40 end\n';
let examples = [];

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

// The program of the address's fragment: { text } for a share link's, null
// for none, { bad } for a fragment that holds no program (an empty link's
// included: it would empty the editor for nothing).
function linkedProgram() {
  if (location.hash === "" || location.hash === "#") return null;
  const m = location.hash.match(/^#program=([A-Za-z0-9_-]+)$/);
  const text = m ? fromBase64Url(m[1]) : null;
  return text === null || text === "" ? { bad: true } : { text };
}

// The work kept from the last visit; a share link's program is offered over
// it once the page stands (takeLinkedProgram), asked first where they differ.
function initialProgram() {
  const kept = store.get("program");
  const linked = linkedProgram();
  if (kept === null && linked?.text !== undefined) return linked.text;
  return kept ?? DEFAULT_PROGRAM;
}

// The address without its fragment: it names no program the editor has not.
function dropLink() {
  if (location.hash !== "") history.replaceState(history.state, "", `${location.pathname}${location.search}`);
}

// Search, line wrap, the REM toggle, Format and going to a jump's line.
const editing = { checker, status: showStatus, wrap: store.get("wrap") === "1" };
const editor = createEditor({
  parent: $("editor"),
  doc: initialProgram(),
  hints,
  extensions: editingExtensions(editing),
  keys: {
    run: () => runOrGo(),
    step: () => step(),
    stop: () => (worker ? (stop(), true) : false),
    breakpoint: async (view, pos) => (await debuggerUi()).marks.toggle(view, pos),
  },
  onChange: () => {
    clearRunMark();
    // A share link in the address names the program as it was shared: once
    // edited, the fragment goes, so that a reload shows the kept work.
    if (linkedProgram()?.text !== undefined && linkedProgram().text !== programText()) dropLink();
    if (run_?.mode === "step" || run_?.paused) endPausedRun();
    syncExampleChoice();
    scheduleCheck();
    scheduleSave();
    countBytes();
  },
});

wireEditing(editor, editing, { find: $("find"), comment: $("comment"), format: $("format"), wrap: $("wrap") },
  (on) => store.set("wrap", on ? "1" : "0"));
// The debugger's module (breakpoints and the state's view), loaded at the
// first breakpoint or run, or at once for breakpoints kept with the work.
let ui = null;
let uiLoading = null;
const debuggerUi = () =>
  (uiLoading ??= import("./debugger.js").then((m) => {
    const marks = m.breakpoints(codeMirror, () => {
      scheduleSave();
      worker?.postMessage({ breakpoints: programBreakpoints() });
    });
    editor.dispatch({ effects: debuggerPart.reconfigure(marks.extension) });
    ui = { ...m, marks };
    return ui;
  }));
// The breakpoints kept with the work, as rows of its text.
let keptRows = [];
try {
  keptRows = JSON.parse(store.get("breakpoints") ?? "[]");
} catch {
  // A kept list that is not ours: no breakpoints.
}
if (Array.isArray(keptRows) && keptRows.length > 0 && keptRows.every(Number.isInteger))
  debuggerUi().then((u) => u.marks.set(editor, keptRows));

// The program lines the breakpoints stand on.
const programBreakpoints = () => (ui ? ui.breakpointLines(programText(), ui.marks.rows(editor.state)) : []);

function programText() {
  return editor.state.doc.toString();
}

// The program's bytes, as a file would hold them (UTF-8).
function programBytes() {
  return new TextEncoder().encode(programText());
}

// Another program: its own text, no breakpoint of the one before.
function setProgram(text) {
  editor.dispatch({ changes: { from: 0, to: editor.state.doc.length, insert: withLineFeeds(text) } });
  ui?.marks.set(editor, []);
}

let saveTimer = null;
function scheduleSave() {
  clearTimeout(saveTimer);
  saveTimer = setTimeout(() => {
    store.set("program", programText());
    if (ui) store.set("breakpoints", JSON.stringify(ui.marks.rows(editor.state)));
    $("saved").textContent = "Kept in this browser.";
  }, 300);
}

// Work of the user's own: a text that is neither the first program nor an
// example as it came.
function ownWork() {
  const text = programText();
  return text !== DEFAULT_PROGRAM && !examples.some((e) => e.text === text);
}

// The byte counter, toward what the program buffer holds.
async function countBytes() {
  const max = (await checker).textMax();
  const n = new TextEncoder().encode(programText().replaceAll("\r\n", "\n")).length;
  const counter = $("byte-count");
  counter.textContent = `${n} of ${max} bytes`;
  counter.classList.toggle("over", n > max);
}

// A share link opened (on load or in the same tab), or a fragment that is no
// link. Work of the user's own that differs is replaced only when they say so.
function takeLinkedProgram() {
  const linked = linkedProgram();
  if (linked === null) return;
  if (linked.bad) {
    showStatus("The address holds no program of a share link: the editor keeps what it has.", true);
    return;
  }
  if (linked.text === programText()) return;
  if (ownWork() && !confirm("Replace your program with the one of the share link? Your program is not kept then.")) {
    dropLink();
    showStatus("The editor keeps your program; the share link's is not opened.");
    return;
  }
  setProgram(linked.text);
  showStatus("The program of the share link is in the editor.");
}
window.addEventListener("hashchange", takeLinkedProgram);

$("share").onclick = async () => {
  const url = `${location.origin}${location.pathname}#program=${toBase64Url(programBytes())}`;
  history.replaceState(null, "", url);
  try {
    await navigator.clipboard.writeText(url);
    showStatus("The link to this program is in the address bar and on the clipboard.");
  } catch {
    showStatus("The link to this program is in the address bar.");
  }
};

const examplesLoaded = fetch("examples.json")
  .then((r) => r.json())
  .then((list) => {
    examples = list;
    const select = $("examples");
    for (const e of list) select.append(new Option(e.name, e.text));
    select.onchange = () => {
      const text = select.value;
      if (text && (!ownWork() || confirm("Replace your program with the example? Your program is not kept then."))) {
        setProgram(text);
      }
      syncExampleChoice();
    };
    syncExampleChoice();
  });

// The Examples list names the example the editor holds as it came, else "—".
function syncExampleChoice() {
  const select = $("examples");
  const text = programText();
  select.value = examples.some((e) => e.text === text) ? text : "";
}

// ---- The check, as you type ------------------------------------------------------------

let checkTimer = null;
function scheduleCheck() {
  clearTimeout(checkTimer);
  checkTimer = setTimeout(runCheck, 300);
}

// The editor's position of a byte offset of the loaded text (which, like the
// editor's text, has no carriage return before a line feed).
function spotOf(loaded, offset) {
  return Math.min(new TextDecoder().decode(loaded.subarray(0, offset)).length, editor.state.doc.length);
}

// "Apply" for a diagnostic's fix-it: it makes the edit in the text the
// check read; once the text has changed since, the spot may be elsewhere,
// and the check is asked again instead.
function applyButton(fix, loaded, checked) {
  const from = spotOf(loaded, fix.offset);
  const to = spotOf(loaded, fix.offset + fix.length);
  const was = checked.sliceString(from, to);
  const button = document.createElement("button");
  button.type = "button";
  button.className = "apply";
  button.textContent = "Apply";
  const edit = was === "" ? `put "${fix.text}" in` : `write "${fix.text}" for "${was}"`;
  button.title = edit[0].toUpperCase() + edit.slice(1);
  button.setAttribute("aria-label", `Apply: ${edit}`);
  button.onclick = () => {
    if (editor.state.doc !== checked) {
      runCheck();
      return;
    }
    replaceAsOneChange(editor, from, to, fix.text);
    editor.focus();
  };
  return button;
}

// A character as a report's excerpt writes it, each byte beyond ASCII and
// each control byte escaped (as \xHH, a tab \t, a CR \r) for a terminal's
// columns.
function escapedForm(ch) {
  if (ch === "\t") return "\\t";
  if (ch === "\r") return "\\r";
  const bytes = new TextEncoder().encode(ch);
  if (bytes.length === 1 && bytes[0] >= 0x20 && bytes[0] < 0x7f) return ch;
  return [...bytes].map((b) => `\\x${b.toString(16).toUpperCase().padStart(2, "0")}`).join("");
}

// A diagnostic's text with its excerpt of the line as the line is written:
// characters beyond ASCII as they are (the caret row moved to match), where
// the report escapes their bytes. Control bytes stay escaped, as they show
// nothing. A text whose excerpt is not the line as escaped stays as it is.
function asWritten(text, line) {
  const rows = text.split("\n");
  const at = rows.findIndex((r) => /^ *\d+ \| /.test(r));
  const gutter = at < 0 ? null : rows[at].match(/^ *\d+ \| /)[0];
  const caret = at < 0 ? null : rows[at + 1]?.match(/^( *\| )( *)([\^~]+)$/);
  if (!caret || caret[1].length !== gutter.length) return text;
  const chars = [...line];
  if (chars.map(escapedForm).join("") !== rows[at].slice(gutter.length)) return text;
  const shown = (ch) => (ch.codePointAt(0) >= 0xa0 ? ch : escapedForm(ch));
  // An escaped column as a column of the line as shown.
  const column = (escapedColumn) => {
    let from = 0;
    let to = 0;
    for (const ch of chars) {
      if (from >= escapedColumn) break;
      from += escapedForm(ch).length;
      to += shown(ch) === ch && ch.length === 2 ? 1 : shown(ch).length;
    }
    return to;
  };
  const start = caret[2].length;
  const end = start + caret[3].length;
  const marks = caret[3][0] + "~".repeat(Math.max(column(end) - column(start) - 1, 0));
  rows[at] = gutter + chars.map(shown).join("");
  rows[at + 1] = caret[1] + " ".repeat(column(start)) + marks;
  return rows.join("\n");
}

async function runCheck() {
  const check = await checker;
  const bytes = programBytes();
  const checked = editor.state.doc;
  const list = $("diagnostics");
  const loaded = check.load(bytes);
  if (loaded.status !== 0) {
    list.textContent = loaded.message;
    list.className = "failed";
    return [];
  }
  const found = check.run(bytes, "program.bas");
  const lines = { error: [], warning: [] };
  const spots = [];
  const marks = [];
  list.replaceChildren();
  list.className = "";
  for (const d of found) {
    const spot = spotOf(loaded.text, d.offset);
    const line = editor.state.doc.lineAt(spot);
    lines[d.severity].push(line.from);
    if (spot < line.to) spots.push(spot);
    marks.push({ from: spot, severity: d.severity, message: `${d.severity}: ${d.message}` });
    // Each diagnostic a button that takes the cursor to its spot.
    const item = list.appendChild(document.createElement("button"));
    item.type = "button";
    item.className = `diagnostic ${d.severity}`;
    item.textContent = asWritten(d.text, line.text);
    item.onclick = () => {
      editor.dispatch({ selection: { anchor: spot }, scrollIntoView: true });
      editor.focus();
    };
    for (const fix of d.fixes) list.append(applyButton(fix, loaded.text, checked));
  }
  editor.dispatch({
    effects: [
      setMarks.of({ kind: "error", lines: lines.error }),
      setMarks.of({ kind: "warning", lines: lines.warning }),
      setMarks.of({ kind: "spot", lines: spots }),
      setMarks.of({ kind: "diagnostics", list: marks }),
    ],
  });
  const errors = found.filter((d) => d.severity === "error").length;
  const summary = list.appendChild(document.createElement("p"));
  summary.className = "summary";
  summary.textContent =
    found.length === 0
      ? "The check finds nothing wrong."
      : `${errors} error${errors === 1 ? "" : "s"}, ${found.length - errors} warning${found.length - errors === 1 ? "" : "s"}`;
  return found;
}

// ---- Downloads -------------------------------------------------------------------------

function download(name, bytes, type) {
  const url = URL.createObjectURL(new Blob([bytes], { type }));
  const a = Object.assign(document.createElement("a"), { href: url, download: name });
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 1000);
}

$("download-bas").onclick = () => download("program.bas", programBytes(), "text/plain");

const FORMATS = ["bin", "hex", "elf"];

// The boards this page was built with (firmware.json), each with the formats
// of its prebuilt image; the select picks the one the buttons take. A
// board's image is fetched when its first download asks for it.
let boards = [];
const chosenBoard = () => boards.find((b) => b.name === $("board").value);

// tessel-bake --image's own code (bake.wasm), fetched at the first download.
let baking = null;
function baker() {
  baking ??= fetch("bake.wasm")
    .then((r) => {
      if (!r.ok) throw new Error(`the page's baking module did not load (${r.status})`);
      return r.arrayBuffer();
    })
    .then(instantiateCheck)
    .catch((e) => {
      baking = null;
      throw e instanceof TypeError ? new Error("the page's baking module did not load: it needs the network once") : e;
    });
  return baking;
}

// The prebuilt image with this program in its slot, baked by tessel-bake
// --image's own code, so the page bakes only what the build bakes.
async function firmwareBytes(format) {
  const board = chosenBoard();
  if (!board || !board.formats.includes(format))
    throw new Error(`this page was built without a .${format} image for ${board ? board.name : "any board"}`);
  const response = await fetch(`${board.file}.${format}`);
  if (!response.ok) throw new Error(`this page was built without a .${format} image for ${board.name}`);
  const image = new Uint8Array(await response.arrayBuffer());
  return (await baker()).bake(programBytes(), format, image);
}

const imageName = (board, format) => (board.default ? `tessel.${format}` : `tessel-${board.name}.${format}`);
const code = (text) => Object.assign(document.createElement("code"), { textContent: text });

// The board's facts beside the select, and how its image is written to it.
function showBoard() {
  const board = chosenBoard();
  if (!board) return;
  for (const format of FORMATS) {
    const button = $(`download-${format}`);
    const has = board.formats.includes(format);
    button.disabled = !has;
    button.title = has ? "" : `This page was built without an image for ${board.name}: make image BOARD=${board.name}, then make web`;
  }
  const c = board.console;
  $("board-facts").textContent = `${board.title}: a ${board.crystal_hz / 1e6} MHz crystal, ${board.sysclk_hz / 1e6} MHz; ` +
    `its console is ${c.usart}, TX ${c.tx}, RX ${c.rx}, ${c.baud} 8N1.`;
  const hint = $("flash-hint");
  if (board.formats.length === 0) {
    hint.textContent = boards.some((b) => b.formats.length > 0)
      ? `This page was built without an image for ${board.name}: build one with make image BOARD=${board.name}, then make web.`
      : "This page was built without a firmware image, so it offers none: build one with make image, then make web.";
    return;
  }
  const f = board.flash;
  hint.replaceChildren("The firmware image holds your program in its program slot. ");
  if (f.method === "dfu") {
    hint.append(`With ${f.probe}, flash the .bin with `,
      code(`dfu-util -d ${f.device} -a 0 -s 0x08000000:leave -D ${imageName(board, "bin")}`));
  } else {
    if (f.interface === "interface/stlink.cfg")
      hint.append("Flash the .bin with ", code(`st-flash write ${imageName(board, "bin")} 0x08000000`), ", or the .hex with ");
    else hint.append(`With ${f.probe}, flash the .hex with `);
    hint.append(code(`openocd -f ${f.interface} -f ${f.target} -c "program ${imageName(board, "hex")} verify reset exit"`));
  }
  hint.append("; the .elf also serves ", code(`make status${board.default ? "" : ` BOARD=${board.name}`} IMAGE=`),
    " and the emulator runner.");
}

// Without firmware.json the buttons say so before anyone clicks them.
fetch("firmware.json")
  .then((r) => (r.ok ? r.json() : {}))
  .catch(() => ({}))
  .then((found) => {
    boards = Array.isArray(found.boards) ? found.boards : [];
    const select = $("board");
    select.replaceChildren(...boards.map((b) => {
      const c = b.console;
      return new Option(`${b.name}: ${b.crystal_hz / 1e6} MHz crystal, console ${c.usart} ${c.tx}/${c.rx}`, b.name,
        b.default, b.default);
    }));
    if (boards.length === 0) {
      select.disabled = true;
      for (const format of FORMATS) {
        const button = $(`download-${format}`);
        button.disabled = true;
        button.title = "This page was built without a firmware image: make image, then make web";
      }
      $("flash-hint").textContent =
        "This page was built without a firmware image, so it offers none: build one with make image, then make web.";
      return;
    }
    showBoard();
  });
$("board").onchange = showBoard;

for (const format of FORMATS) {
  $(`download-${format}`).onclick = async () => {
    try {
      const board = chosenBoard();
      download(board ? imageName(board, format) : `tessel.${format}`, await firmwareBytes(format),
        "application/octet-stream");
    } catch (e) {
      showStatus(`No firmware image: ${e.message}`, true);
    }
  };
}

// ---- The output ------------------------------------------------------------------------

const output = new Output($("output"), () => ({
  controlBytes: $("control-bytes").checked,
  boardSpeed: $("board-speed").checked,
}), $("output-cut"));
$("control-bytes").onchange = () => output.draw();
$("board-speed").onchange = () => output.draw();
$("output-clear").onclick = () => {
  output.clear();
  $("run-facts").textContent = "";
};
$("output-copy").onclick = async () => {
  if (output.kept === 0) {
    showStatus("There is no output to copy.");
    return;
  }
  try {
    await navigator.clipboard.writeText(output.text());
    showStatus("The output is on the clipboard.");
  } catch {
    showStatus("The browser did not let the page use the clipboard.", true);
  }
};
$("output-download").onclick = () => download("output.txt", output.bytes(), "application/octet-stream");

function showStatus(text, failed = false) {
  const status = $("status");
  status.textContent = text;
  status.classList.toggle("failed", failed);
}

// ---- Marks in the program --------------------------------------------------------------

// The marks of a run: "run" a failing line's, "current" the line a step or
// a trace stands before.
function clearRunMark() {
  editor.dispatch({ effects: [setMarks.of({ kind: "run", lines: [] }), setMarks.of({ kind: "current", lines: [] })] });
}

// The row that holds a byte offset of the loaded text, marked as kind (and no
// other row so), and brought into view; the cursor stays where the user has
// it, so that typing during a traced run goes where it was aimed.
function markRow(kind, loaded, offset) {
  const line = editor.state.doc.lineAt(spotOf(loaded, offset));
  const other = kind === "run" ? "current" : "run";
  editor.dispatch({
    effects: [setMarks.of({ kind, lines: [line.from] }), setMarks.of({ kind: other, lines: [] }), showPosition(line.from)],
  });
}

// The line that carries number, marked as kind.
async function markProgramLine(number, kind = "current") {
  const check = await checker;
  const bytes = programBytes();
  const start = check.lineStart(bytes, number);
  if (start < 0) return;
  markRow(kind, check.load(bytes).text, start);
}

// ---- The interpreter's state -------------------------------------------------------------

// The state at the stop before, whose differences the view marks, and the
// last state shown (drawn again when Hide zeros changes).
let previousState;
let shownState;

async function showState(state, { stepped = false } = {}) {
  const previous = stepped ? previousState : undefined;
  shownState = { state, previous };
  previousState = state;
  drawState();
}
// (Without the debugger's module, which a page that went offline before
// its first run lacks, the state is not shown.)
async function drawState() {
  const { state, previous } = shownState;
  await debuggerUi().catch(() => undefined);
  if (!ui || shownState?.state !== state) return;
  ui.showState($("state-body"), state, { previous, hideZeros: $("hide-zeros").checked, goTo: goToLine });
  $("state").hidden = false;
}
$("hide-zeros").onchange = () => shownState && drawState();

// A program line's row, with the cursor at its start, in view.
async function goToLine(number) {
  const check = await checker;
  const bytes = programBytes();
  const start = check.lineStart(bytes, number);
  if (start < 0) return;
  const at = editor.state.doc.lineAt(spotOf(check.load(bytes).text, start)).from;
  editor.dispatch({ selection: { anchor: at }, effects: showPosition(at) });
  editor.focus();
}

// ---- The run -----------------------------------------------------------------------------

let worker = null;
let run_ = null; // the run going on: { number, resolve, progress, started, paused, mode }
let runNumber = 0;

// Run and Step are never disabled outright, which would drop the focus
// they hold to the page: while they do nothing they say so (aria-disabled)
// and ignore the key or click. Stop, disabled when no run goes, hands its
// focus to Run first.
function setButtons() {
  const going = worker !== null;
  const paused = run_?.paused ?? false;
  $("run").setAttribute("aria-disabled", String(going && !paused));
  $("run").textContent = paused ? "Continue" : "Run";
  for (const id of ["step", "step-over", "step-out", "run-to-cursor"]) $(id).setAttribute("aria-disabled", String(going && !paused));
  if (!going && document.activeElement === $("stop")) $("run").focus();
  // On a phone the state panel is a drawer by the controls while stepping
  // or paused.
  document.body.classList.toggle("stepping", going && (run_?.mode === "step" || paused));
  $("stop").disabled = !going;
}

const inert = (button) => button.getAttribute("aria-disabled") === "true";

function endWorker() {
  worker?.terminate();
  worker = null;
  setButtons();
}

// The line bound: a whole number from 1 up, as tessel-run --max-lines takes
// it (an empty field is the default, 100000); null for anything else.
function maxLinesValue() {
  const input = $("max-lines");
  if (input.validity?.badInput) return null; // typed text that is no number at all
  const field = input.value.trim();
  if (field === "") return 100000;
  if (!/^[0-9]+$/.test(field) || field.length > 12 || Number(field) < 1) return null;
  return Number(field);
}

function traceHistory(line) {
  const list = $("trace-history");
  list.append(Object.assign(document.createElement("li"), { textContent: `line ${line}` }));
  while (list.children.length > 200) list.firstChild.remove();
  $("trace-history-box").hidden = false;
}

// Counts as tessel-run writes them, digits with no separators.
const plural = (n, word) => `${n} ${word}${n === 1 ? "" : "s"}`;

function runFacts(lines) {
  const ms = performance.now() - run_.started;
  const seconds = output.boardSeconds();
  $("run-facts").textContent =
    `${plural(lines, "line")} run in ${ms < 1000 ? `${Math.round(ms)} ms` : `${(ms / 1000).toFixed(2)} s`}; ` +
    `${plural(output.total, "byte")} sent, which the board sends at 115200 baud in ` +
    `${seconds < 1 ? `${Math.round(seconds * 1000)} ms` : `${seconds.toFixed(2)} s`}`;
}

// Starts a run: mode "run", "trace" or "step" (paused before the first
// line); until, a line number that stops it once, as a breakpoint. Resolves
// with how it ended.
async function start(mode, until) {
  endWorker();
  const number = ++runNumber;
  clearRunMark();
  output.clear();
  $("run-facts").textContent = "";
  $("trace-line").textContent = "";
  $("trace-history").replaceChildren();
  $("trace-history-box").hidden = true;
  $("state").hidden = true;
  previousState = undefined;
  shownState = null;
  debuggerUi().catch(() => undefined);
  showStatus(mode === "step" ? "Stepping…" : "Running…");
  // On a narrow screen the output sits below the editor: bring it into view.
  if ($("output").getBoundingClientRect().top > window.innerHeight) $("output").scrollIntoView({ block: "start" });
  const maxLines = maxLinesValue();
  if (maxLines === null) {
    const message = "Max lines takes a whole number from 1 up, as --max-lines does";
    showStatus(message, true);
    $("max-lines").focus();
    return { done: true, status: 7, message, lines: 0 };
  }
  const bytes = (await wasm).slice(0);
  const loaded = (await checker).load(programBytes());
  if (number !== runNumber) return { done: true, stopped: true, status: null, lines: 0 };
  if (loaded.status !== 0) {
    showStatus(loaded.message, true);
    return { done: true, status: loaded.status, message: loaded.message, lines: 0 };
  }
  worker = new Worker("worker.js", { type: "module" });
  return new Promise((resolve) => {
    run_ = { number, resolve, progress: { lines: 0, line: 0 }, started: performance.now(), paused: false, mode, until };
    setButtons();
    // Run, which does nothing while the run goes, hands its focus to Stop.
    if (mode !== "step" && document.activeElement === $("run")) $("stop").focus();
    worker.onmessage = ({ data }) => received(number, data);
    worker.postMessage(
      {
        start: {
          wasm: bytes, program: loaded.text, maxLines, mode, delay: Number($("trace-pace").value),
          keep: 256 * 1024, breakpoints: programBreakpoints(), until,
        },
      },
      [bytes],
    );
  });
}

async function received(number, data) {
  if (number !== runNumber || !run_) return;
  if (data.output) output.add(data.output, data.dropped);
  if (data.progress) run_.progress = data.progress;
  if (data.traced) {
    $("trace-line").textContent = `running line ${data.traced.line}`;
    traceHistory(data.traced.line);
    markProgramLine(data.traced.line);
  }
  if (data.paused) {
    run_.paused = true;
    run_.progress = { lines: data.paused.lines, line: data.paused.line };
    setButtons();
    // Run to cursor stops as at a breakpoint of its own: said so, unless a
    // breakpoint of the user's stands there too.
    const atCursor = data.paused.reason === "breakpoint" && data.paused.line === run_.until &&
      !programBreakpoints().includes(data.paused.line);
    const why = atCursor ? " (the cursor's line)" : { breakpoint: " (breakpoint)", pause: " (paused)" }[data.paused.reason] ?? "";
    showStatus(`Paused before line ${data.paused.line}${why}, after ${plural(data.paused.lines, "line")}: Step runs it.`);
    traceHistory(data.paused.line);
    markProgramLine(data.paused.line);
    showState({ ...data.paused.state, line: data.paused.line }, { stepped: true });
  }
  if (data.done) finish(data.done);
}

async function finish(end) {
  const resolve = run_.resolve;
  endWorker();
  output.draw();
  runFacts(end.lines);
  showState({ ...end.state, line: end.status === 0 && !end.stopped ? 0 : end.stopped === "asked" ? end.next : end.line },
    { stepped: run_.mode === "step" || previousState !== undefined });
  if (end.stopped === "asked") {
    // Said and marked alike: the line the run would have gone on with.
    showStatus(end.lines === 0 ? "Stopped before the first line." : `Stopped after ${plural(end.lines, "line")}, before line ${end.next}.`);
    if (end.lines > 0) markProgramLine(end.next);
    else clearRunMark();
  } else if (end.status === 0) {
    clearRunMark();
    showStatus(`ended cleanly after ${plural(end.lines, "line")}`);
  } else {
    // An interpreter error is told by the check module, in tessel-run's
    // words, and marked where its report stands (a pre-pass error's line is
    // the one it names, not the line the run stood in).
    const check = await checker;
    const bytes = programBytes();
    const told = end.message === undefined ? await check.describe(bytes, end) : null;
    if (told) end.message = told.text;
    showStatus(end.message, true);
    if (told && told.offset >= 0) markRow("run", check.load(bytes).text, told.offset);
    else if (end.status >= 1 && end.status <= 6) markProgramLine(end.line, "run");
    else clearRunMark();
  }
  run_ = null;
  resolve({ done: true, ...end });
}

// Stop: the worker ends the run where it stands and says where (within a
// step of at most 2,000 lines). One that has not answered in two seconds is
// ended from here, with where its last report stood.
function stop() {
  ++runNumber;
  const going = run_;
  // Focus goes to Run before Stop is disabled, so that it is not lost to the
  // page with the button that held it.
  $("run").setAttribute("aria-disabled", "false");
  if (document.activeElement === $("stop") || document.activeElement === document.body) $("run").focus();
  if (!worker || !going) {
    endWorker();
    showStatus("Stopped.");
    return;
  }
  const w = worker;
  w.onmessage = ({ data }) => {
    if (data.output) output.add(data.output, data.dropped);
    if (data.done) {
      clearTimeout(timer);
      run_ = going;
      finish(data.done);
    }
  };
  w.postMessage({ stop: true });
  const timer = setTimeout(() => {
    if (worker !== w) return;
    endWorker();
    run_ = null;
    showStatus(`Stopped after about ${plural(going.progress.lines, "line")}, near line ${going.progress.line}.`);
    markProgramLine(going.progress.line);
    going.resolve({ done: true, stopped: "asked", status: 0, lines: going.progress.lines });
  }, 2000);
}

// An edit while a step run or a pause stands: the run ends, as its text is
// no longer the editor's; the next Step starts the new text.
function endPausedRun() {
  const going = run_;
  ++runNumber;
  endWorker();
  run_ = null;
  shownState = null;
  $("state").hidden = true;
  showStatus("The program changed, so the stepped run has ended: Step starts the new text.");
  going.resolve({ done: true, stopped: "edited", status: null, lines: going.progress.lines });
}

// Goes on from a pause in a mode of the debugger's core ("run", "step",
// "over", "out"); until: a line that stops this resume too. Run and the step
// buttons hand their focus to Stop while the run goes on without a pause in
// sight.
function resume(mode, until) {
  run_.paused = false;
  run_.until = until;
  const trace = mode === "run" && $("trace").checked;
  run_.mode = mode === "run" ? (trace ? "trace" : "run") : "step";
  worker.postMessage({ resume: { mode, trace, until } });
  setButtons();
  if (mode === "run" && (document.activeElement === $("run") || document.activeElement === $("step"))) $("stop").focus();
  if (mode !== "step") showStatus("Running…");
  return Promise.resolve();
}

// Run, or go on from a pause (Continue).
function runOrGo() {
  if (run_?.paused) return resume("run");
  if (worker) return Promise.resolve();
  return start($("trace").checked ? "trace" : "run");
}

// One line: the first starts a run paused before its first line. Step over
// and Step out alike, a GOSUB run whole or to its RETURN.
function step(mode = "step") {
  if (run_?.paused) return resume(mode);
  if (worker) return Promise.resolve();
  return start("step");
}

// Runs to the line of the cursor's row (or the next line, on a row that
// starts none), stopping on the way at a breakpoint.
async function runToCursor() {
  const row = editor.state.doc.lineAt(editor.state.selection.main.head).number;
  const [line] = (await debuggerUi()).breakpointLines(programText(), [row]);
  if (line === undefined) {
    showStatus("The cursor stands past the program's last line: there is no line to run to.", true);
    return Promise.resolve();
  }
  if (run_?.paused) return resume("run", line);
  if (worker) return Promise.resolve();
  return start("run", line);
}

$("run").onclick = () => inert($("run")) || runOrGo();
$("step").onclick = () => inert($("step")) || step();
$("step-over").onclick = () => inert($("step-over")) || step("over");
$("step-out").onclick = () => inert($("step-out")) || step("out");
$("run-to-cursor").onclick = () => inert($("run-to-cursor")) || runToCursor();
$("stop").onclick = () => stop();
$("trace-pace").onchange = () => worker?.postMessage({ delay: Number($("trace-pace").value) });

// The run keys wherever the focus is (the editor has them in its own keymap):
// Ctrl/Cmd+Enter runs, with Shift it steps, Escape stops. Not in a link,
// where Ctrl+Enter opens it, nor in a list that is open; Shift+Enter alone
// runs only in the editor, as Enter means something on every other control.
// The debugger's keys, as editors have them: F10 steps over, Shift+F11 out,
// Ctrl+F10 runs to the cursor (F9, in the editor, sets a breakpoint).
const DEBUG_KEYS = { F10: ["step-over", "run-to-cursor"], F11: [null, null, "step-out"] };
document.addEventListener("keydown", (e) => {
  if (e.defaultPrevented || e.isComposing) return;
  const at = document.activeElement;
  const debugKey = DEBUG_KEYS[e.key]?.[e.shiftKey ? 2 : e.ctrlKey || e.metaKey ? 1 : 0];
  if (debugKey && !e.altKey) {
    e.preventDefault();
    $(debugKey).click();
    return;
  }
  if (e.key === "Escape") {
    if (worker && at?.tagName !== "SELECT") stop();
    return;
  }
  if (e.key !== "Enter" || !(e.ctrlKey || e.metaKey) || e.altKey || at?.closest?.("a, textarea")) return;
  e.preventDefault();
  if (e.shiftKey) {
    if (!inert($("step"))) step();
  } else if (!inert($("run"))) {
    runOrGo();
  }
});

// ---- Layout: the keys, the text size, the panes -------------------------------------------

$("keys-toggle").onclick = () => {
  const keys = $("keys");
  keys.hidden = !keys.hidden;
  $("keys-toggle").setAttribute("aria-expanded", String(!keys.hidden));
};

function setFontSize(px) {
  const size = Math.min(24, Math.max(11, px));
  document.documentElement.style.setProperty("--code-size", `${size}px`);
  store.set("font-size", String(size));
  editor.requestMeasure();
  return size;
}
let fontSize = setFontSize(Number(store.get("font-size") ?? 15));
$("font-smaller").onclick = () => (fontSize = setFontSize(fontSize - 1));
$("font-larger").onclick = () => (fontSize = setFontSize(fontSize + 1));

// The splitter: the editor's share of the width, by pointer or by the arrow keys.
function setSplit(percent) {
  const p = Math.min(80, Math.max(20, Math.round(percent)));
  $("panes").style.setProperty("--editor-share", `${p}fr`);
  $("panes").style.setProperty("--output-share", `${100 - p}fr`);
  $("splitter").setAttribute("aria-valuenow", String(p));
  store.set("split", String(p));
  return p;
}
let split = setSplit(Number(store.get("split") ?? 50));
$("splitter").addEventListener("pointerdown", (e) => {
  const splitter = $("splitter");
  splitter.setPointerCapture(e.pointerId);
  const box = $("panes").getBoundingClientRect();
  const move = (m) => (split = setSplit(((m.clientX - box.left) / box.width) * 100));
  splitter.addEventListener("pointermove", move);
  splitter.addEventListener("pointerup", () => splitter.removeEventListener("pointermove", move), { once: true });
});
$("splitter").addEventListener("keydown", (e) => {
  if (e.key === "ArrowLeft") split = setSplit(split - 5);
  else if (e.key === "ArrowRight") split = setSplit(split + 5);
  else return;
  e.preventDefault();
});

// ---- For the tests that drive the page ---------------------------------------------------

window.tesselPage = {
  setProgram,
  run: () => runOrGo(),
  step: () => step(),
  stop: () => $("stop").click(),
  breakpoints: () => programBreakpoints(),
  output: () => $("output").textContent,
  program: programText,
  // The editor's selection, as offsets of its text.
  select: (anchor, head = anchor) => editor.dispatch({ selection: { anchor, head } }),
  selection: () => [editor.state.selection.main.anchor, editor.state.selection.main.head],
  check: async () => (await runCheck()).map((d) => d.text),
  diagnostics: () => $("diagnostics").textContent,
  firmwareBytes: async (format) => Array.from(await firmwareBytes(format)),
  // At board speed: how many bytes 115200 baud has sent since the run began.
  boardSendable: () => output.sendable(),
};

countBytes();
scheduleCheck();
// A share link the page is opened with, once the examples are known (an
// example as it came is no work of the user's to ask about).
examplesLoaded.catch(() => undefined).then(takeLinkedProgram);

// Offline once loaded.
if ("serviceWorker" in navigator && location.protocol !== "file:") navigator.serviceWorker.register("sw.js");
