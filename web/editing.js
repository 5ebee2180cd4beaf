// Editing beyond typing: search and replace (CodeMirror's own, loaded at its
// first use), line wrap, the REM toggle, Format (tessel-renumber's own code,
// through the check module) and going to the line a GOTO or GOSUB names.
import { isolateHistory } from "@codemirror/commands";
import { Compartment } from "@codemirror/state";
import { EditorView, keymap } from "@codemirror/view";

const encoder = new TextEncoder();
const decoder = new TextDecoder();

// ---- Comment toggle ----------------------------------------------------------------------

// A line's number and the blanks after it; a row without one is left alone.
const NUMBER = /^\d+ */;

// The rows a selection touches: a range that ends at a row's start takes
// that row in only when it is empty there.
function selectedRows(state) {
  const rows = new Set();
  for (const r of state.selection.ranges) {
    const first = state.doc.lineAt(r.from).number;
    let last = state.doc.lineAt(r.to).number;
    if (last > first && state.doc.line(last).from === r.to) --last;
    for (let n = first; n <= last; ++n) rows.add(n);
  }
  return [...rows].sort((a, b) => a - b);
}

// REM put after the line number of each numbered row selected, or taken away
// where every one of them is a REM line already. A REM line written by hand
// counts as one: alone it loses its REM (its remark becomes the line's
// statement, which the check then reads), and among lines that are not REM
// lines it gets a second one, which the next toggle takes away again. One
// change, which Undo takes back whole.
export function toggleRem(view) {
  const { state } = view;
  const rows = [];
  for (const n of selectedRows(state)) {
    const line = state.doc.line(n);
    const number = NUMBER.exec(line.text);
    if (!number) continue;
    const rest = line.text.slice(number[0].length);
    rows.push({ at: line.from + number[0].length, rem: /^rem/i.test(rest) ? (/^rem /i.test(rest) ? 4 : 3) : 0 });
  }
  if (rows.length === 0) return false;
  const removing = rows.every((r) => r.rem > 0);
  view.dispatch({
    changes: rows.map((r) => (removing ? { from: r.at, to: r.at + r.rem } : { from: r.at, insert: "rem " })),
    userEvent: removing ? "delete.uncomment" : "input.comment",
    annotations: isolateHistory.of("full"),
    scrollIntoView: true,
  });
  return true;
}

// ---- Format ------------------------------------------------------------------------------

// The edits that make the text into the renumbered one, each the smallest:
// renumbering rewrites digits alone and keeps every line feed, so each row
// is compared run of digits by run of digits (anything else a row changed
// whole), and the cursor stays where it stood in the text around them.
function renumberEdits(text, renumbered) {
  const rows = text.split("\n");
  const newRows = renumbered.split("\n");
  if (rows.length !== newRows.length) return [{ from: 0, to: text.length, insert: renumbered }];
  const changes = [];
  let at = 0;
  rows.forEach((row, i) => {
    const was = row.split(/(\d+)/);
    const now = newRows[i].split(/(\d+)/);
    if (was.length === now.length && was.every((part, k) => k % 2 === 1 || part === now[k])) {
      let from = at;
      was.forEach((part, k) => {
        if (part !== now[k]) changes.push({ from, to: from + part.length, insert: now[k] });
        from += part.length;
      });
    } else if (row !== newRows[i]) {
      changes.push({ from: at, to: at + row.length, insert: newRows[i] });
    }
    at += row.length + 1;
  });
  return changes;
}

// The program renumbered as tessel-renumber does it with its defaults (10,
// 20, ...), its GOTO and GOSUB targets with it, as one undoable change. A
// program it refuses stays as it is, and the status says why in its words.
async function format(view, { checker, status }) {
  const check = await checker;
  const text = view.state.doc.toString();
  // Renumbering is fetched at the first Format: the text may change meanwhile.
  let r;
  try {
    r = await check.renumber(encoder.encode(text), "program.bas");
  } catch (e) {
    status(`Format is not at hand: ${e.message}`, true);
    return;
  }
  if (view.state.doc.toString() !== text) {
    status("Format leaves the program as it is: it changed while Format was loading.", true);
    return;
  }
  if (r.status !== 0) {
    status(`Format leaves the program as it is: ${r.message.replace(/^tessel-renumber: /, "")}`, true);
    return;
  }
  const changes = renumberEdits(text, r.text);
  if (changes.length === 0) {
    status("Format changes nothing: the lines are numbered 10, 20, 30, … already.");
    return;
  }
  view.dispatch({ changes, userEvent: "input.format", annotations: isolateHistory.of("full"), scrollIntoView: true });
  status("Formatted: the lines are numbered 10, 20, 30, …, each GOTO and GOSUB target with them.");
}

// ---- Go to a jump's line -----------------------------------------------------------------

// The line a GOTO or GOSUB at pos names (pos on its word or its target), as
// the check's model of the program reads its jumps: the cursor goes to it,
// or the status says why not.
async function goToTarget(view, pos, { checker, status }) {
  const check = await checker;
  const bytes = encoder.encode(view.state.doc.toString());
  const found = check.jumpTarget(bytes, encoder.encode(view.state.sliceDoc(0, pos)).length);
  if (found === null) {
    status("No GOTO or GOSUB stands there: F12 or Ctrl+click on one's line number goes to that line.");
  } else if (found.at === "missing") {
    status(`${found.jump}: no line ${found.jump.split(" ")[1]} in the program.`, true);
  } else if (found.at === "computed") {
    status(`This ${found.jump}'s target is no plain line number: where it goes is known only when it runs.`, true);
  } else {
    const to = Math.min(decoder.decode(bytes.subarray(0, found.at)).length, view.state.doc.length);
    view.dispatch({ selection: { anchor: to }, effects: EditorView.scrollIntoView(to, { y: "center" }) });
    view.focus();
    status(`${found.jump}: line ${found.jump.split(" ")[1]}, row ${view.state.doc.lineAt(to).number}.`);
  }
}

// ---- Search and line wrap ----------------------------------------------------------------

const searchPart = new Compartment();
const wrapPart = new Compartment();
let searchModule = null;

// The search chunk, fetched once (and again after a failed fetch), its keys
// and panel then part of the editor.
function openSearch(view, { status }) {
  searchModule ??= import("./search.js").then(
    (m) => {
      view.dispatch({ effects: searchPart.reconfigure([m.search({ top: true }), keymap.of(m.searchKeymap)]) });
      return m;
    },
    (e) => {
      searchModule = null;
      throw e;
    },
  );
  searchModule.then(
    (m) => m.openSearchPanel(view),
    () => status("Search could not be loaded: the page needs the network once for it.", true),
  );
  return true;
}

const wrapping = (on) => (on ? EditorView.lineWrapping : []);

function commentLines(view, { status }) {
  if (!toggleRem(view)) status("No line with a number is selected: Comment puts REM after a line's number.");
  return true;
}

// The editor's part of it: its keys, Ctrl+click, and the places search and
// line wrap take. page: { checker (a promise of the check module), status
// (text, failed), wrap (whether lines wrap at first) }.
export function editingExtensions(page) {
  return [
    keymap.of([
      { key: "Mod-f", run: (view) => openSearch(view, page), scope: "editor search-panel", preventDefault: true },
      { key: "Mod-/", run: (view) => commentLines(view, page) },
      { key: "Shift-Alt-f", run: (view) => (format(view, page), true) },
      { key: "F12", run: (view) => (goToTarget(view, view.state.selection.main.head, page), true) },
    ]),
    EditorView.domEventHandlers({
      mousedown(e, view) {
        if (e.button !== 0 || !(e.ctrlKey || e.metaKey) || e.altKey || e.shiftKey) return false;
        const pos = view.posAtCoords({ x: e.clientX, y: e.clientY });
        if (pos === null) return false;
        e.preventDefault();
        goToTarget(view, pos, page);
        return true;
      },
    }),
    searchPart.of([]),
    wrapPart.of(wrapping(page.wrap)),
  ];
}

// The controls of the page that do the same: the buttons find, comment and
// format, and the checkbox wrap; onWrap keeps the choice.
export function wireEditing(view, page, controls, onWrap) {
  controls.find.onclick = () => openSearch(view, page);
  controls.comment.onclick = () => {
    view.focus();
    commentLines(view, page);
  };
  controls.format.onclick = () => format(view, page);
  controls.wrap.checked = page.wrap;
  controls.wrap.onchange = () => {
    view.dispatch({ effects: wrapPart.reconfigure(wrapping(controls.wrap.checked)) });
    onWrap(controls.wrap.checked);
  };
}
