// The debugger's part of the page, loaded when first needed (so that the
// first visit stays light): the editor's breakpoints and which program
// lines they stand on, and the view of what the interpreter holds at a stop
// (the variables, those the last step changed marked; the GOSUBs as frames
// and the FOR loops, each line a button that shows it in the editor). Where
// a run stops is the core's, in the worker.

// Its looks, with the module: a breakpoint's dot, a changed variable (a sign
// and weight as well as a colour), the frames' lines.
document.head.append(Object.assign(document.createElement("style"), {
  textContent: `.cm-breakpoint-gutter .cm-gutterElement { padding: 0 2px; color: var(--error); cursor: pointer; }
.cm-breakpoint-spacer { visibility: hidden; }
#editor .cm-lineNumbers .cm-gutterElement { cursor: pointer; }
.state-part .changed { background: var(--current-bg); font-weight: 700; }
.changed-sign { color: var(--current); margin-right: 0.2em; }
.frames { margin: 0; padding-left: 1.4rem; font-size: var(--step--1); }
.line-link { font-family: var(--mono); min-height: 0; padding: 0.1rem 0.4rem; margin: 1px 0; text-align: left; }`,
}));

// The editor's breakpoints, on CodeMirror's classes as the editor hands them
// (cm): { extension, toggle(view, pos), set(view, rows), rows(state) }. A
// breakpoint is a mark at its row's start, so that an edit moves it with its
// row, and rows that an edit joins keep one. onChange is called when they
// change, an edit that moves them included.
export function breakpoints(cm, onChange) {
  const breakpointMarker = (spacer) =>
    new cm.SymbolMarker("breakpoint", "●", "Breakpoint: a run stops before this line", spacer);
  const marker = breakpointMarker();
  const setRows = cm.StateEffect.define();
  const toggle = cm.StateEffect.define();
  const atRowStarts = (doc, positions) =>
    cm.RangeSet.of([...new Set(positions.map((p) => doc.lineAt(Math.min(p, doc.length)).from))]
      .sort((a, b) => a - b).map((p) => marker.range(p)));
  const positionsOf = (set) => {
    const found = [];
    for (let c = set.iter(); c.value; c.next()) found.push(c.from);
    return found;
  };
  const field = cm.StateField.define({
    create: () => cm.RangeSet.empty,
    update(set, tr) {
      const doc = tr.state.doc;
      let marks = tr.docChanged ? atRowStarts(doc, positionsOf(set.map(tr.changes))) : set;
      for (const e of tr.effects) {
        if (e.is(setRows)) {
          marks = atRowStarts(doc, e.value.filter((row) => row >= 1 && row <= doc.lines).map((row) => doc.line(row).from));
        } else if (e.is(toggle)) {
          const row = doc.lineAt(e.value).from;
          const held = positionsOf(marks);
          marks = atRowStarts(doc, held.includes(row) ? held.filter((p) => p !== row) : [...held, row]);
        }
      }
      return marks;
    },
  });
  const rows = (state) => positionsOf(state.field(field)).map((p) => state.doc.lineAt(p).number);
  return {
    extension: [
      field,
      cm.gutter({
        class: "cm-breakpoint-gutter",
        markers: (view) => view.state.field(field),
        initialSpacer: () => breakpointMarker(true),
        domEventHandlers: { mousedown: (view, line) => (view.dispatch({ effects: toggle.of(line.from) }), true) },
      }),
      cm.EditorView.updateListener.of((u) => {
        if (u.startState.field(field, false) !== u.state.field(field)) onChange();
      }),
    ],
    toggle: (view, pos) => view.dispatch({ effects: toggle.of(pos) }),
    set: (view, list) => view.dispatch({ effects: setRows.of(list) }),
    rows,
  };
}

const letter = (v) => String.fromCharCode(97 + v);

// The line numbers of the rows (from 1) that carry breakpoints: a row's own,
// or, on a row that starts no line, the next line's (as tessel-dap moves a
// breakpoint). Rows past the last line have none.
export function breakpointLines(text, rows) {
  const lines = text.split("\n").map((row) => row.match(/^[ \t]*(\d+)/)?.[1]);
  const found = new Set();
  for (const row of rows) {
    for (let i = row - 1; i < lines.length; ++i) {
      if (lines[i] === undefined) continue;
      found.add(Number(lines[i]));
      break;
    }
  }
  return [...found];
}

// Fills body with the state: { numbers, strings, gosubs, callers, loops, line
// } as the worker gives it. previous: the state of the stop before, whose
// differences are marked; hideZeros: only the variables in use (not 0 or
// empty, or changed); goTo(line): shows a program line in the editor.
export function showState(body, state, { previous, hideZeros, goTo }) {
  body.replaceChildren();
  const part = (caption) => {
    const section = body.appendChild(document.createElement("div"));
    section.className = "state-part";
    section.append(Object.assign(document.createElement("h3"), { textContent: caption }));
    return section;
  };
  const quiet = (section, text) => section.append(Object.assign(document.createElement("p"), { textContent: text, className: "quiet-text" }));
  const lineButton = (line, text) => {
    const b = Object.assign(document.createElement("button"), { type: "button", className: "line-link", textContent: text });
    b.onclick = () => goTo(line);
    return b;
  };
  // A variable's row: a changed one says so in words and by a sign, as well
  // as by its colour.
  const variables = (caption, rows, empty) => {
    const section = part(caption);
    const shown = rows.filter((r) => !hideZeros || r.used || r.changed);
    if (shown.length === 0) return quiet(section, empty);
    const dl = section.appendChild(document.createElement("dl"));
    for (const { name, value, changed } of shown) {
      const dt = dl.appendChild(Object.assign(document.createElement("dt"), { textContent: name }));
      const dd = dl.appendChild(Object.assign(document.createElement("dd"), { textContent: value }));
      if (!changed) continue;
      dt.className = dd.className = "changed";
      const sign = Object.assign(document.createElement("span"), { textContent: "◆", className: "changed-sign" });
      sign.setAttribute("aria-hidden", "true");
      dt.prepend(sign);
      dd.append(Object.assign(document.createElement("span"), { textContent: " (changed)", className: "visually-hidden" }));
    }
  };
  variables(
    "Numbers",
    state.numbers.map((n, v) => ({
      name: letter(v), value: String(n), used: n !== 0, changed: previous !== undefined && previous.numbers[v] !== n,
    })),
    "all 0",
  );
  variables(
    "Strings",
    state.strings.map((s, v) => ({
      name: `${letter(v)}$`, value: JSON.stringify(s), used: s !== "", changed: previous !== undefined && previous.strings[v] !== s,
    })).filter((r) => r.used || r.changed),
    "all empty",
  );

  // The frames, the newest first: the line the run stands at, then each
  // GOSUB held, at the line that made it.
  const frames = part("GOSUB frames");
  const list = frames.appendChild(document.createElement("ol"));
  list.className = "frames";
  const frame = (line, text) => list.appendChild(document.createElement("li")).append(lineButton(line, text));
  if (state.line > 0) frame(state.line, `line ${state.line}: here`);
  for (let i = state.gosubs.length - 1; i >= 0; --i)
    frame(state.callers[i], `line ${state.callers[i]}: GOSUB, returns to line ${state.gosubs[i]}`);
  if (state.gosubs.length === 0) quiet(frames, "no GOSUB held");

  const loops = part("FOR loops");
  if (state.loops.length === 0) return quiet(loops, "none");
  const held = loops.appendChild(document.createElement("ol"));
  held.className = "frames";
  for (let i = state.loops.length - 1; i >= 0; --i) {
    const l = state.loops[i];
    held.appendChild(document.createElement("li"))
      .append(lineButton(l.line, `${letter(l.variable)} to ${l.to} step ${l.step}, back to line ${l.line}`));
  }
}
