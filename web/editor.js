// The editor: CodeMirror's view with only what the page uses (no language
// package: the language's few token kinds are coloured by a plugin of its
// own), hover text for the keywords (from the reference), and the marks: the
// failing line of a run, the lines and spots the check finds fault with, and
// their gutter markers.
import { history, historyKeymap, isolateHistory } from "@codemirror/commands";
import { Compartment, EditorState, Prec, RangeSet, RangeSetBuilder, StateEffect, StateField } from "@codemirror/state";
import {
  Decoration,
  EditorView,
  GutterMarker,
  ViewPlugin,
  drawSelection,
  gutter,
  highlightActiveLine,
  highlightActiveLineGutter,
  highlightSpecialChars,
  hoverTooltip,
  keymap,
  lineNumbers,
} from "@codemirror/view";
import { KEYWORDS } from "tessel-language";

// ---- Colours of the tokens -----------------------------------------------------------

// One token of a line, by the lexer's rules as far as colour goes: a comment
// from REM to the line's end, a literal, a number, a keyword (none is a
// prefix of another). Each kind a tok-* class the style sheet colours.
const TOKEN = new RegExp(
  `(rem.*$)|("[^"]*"?)|(0x[0-9a-f]+|\\d+)|(${KEYWORDS.map((k) => k.replace("$", "\\$")).join("|")})`,
  "gi",
);
const KINDS = [null, "tok-comment", "tok-string", "tok-number", "tok-keyword"].map((c) => c && Decoration.mark({ class: c }));

function tokenMarks(view) {
  const builder = new RangeSetBuilder();
  for (const { from, to } of view.visibleRanges) {
    for (let pos = from; pos <= to; ) {
      const line = view.state.doc.lineAt(pos);
      for (const m of line.text.matchAll(TOKEN)) {
        const kind = m.findIndex((g, i) => i > 0 && g !== undefined);
        builder.add(line.from + m.index, line.from + m.index + m[0].length, KINDS[kind]);
      }
      pos = line.to + 1;
    }
  }
  return builder.finish();
}

const highlighting = ViewPlugin.fromClass(
  class {
    constructor(view) {
      this.decorations = tokenMarks(view);
    }
    update(u) {
      if (u.docChanged || u.viewportChanged) this.decorations = tokenMarks(u.view);
    }
  },
  { decorations: (p) => p.decorations },
);

// ---- Marks ---------------------------------------------------------------------------

// An effect sets one kind of mark anew: { kind, lines: [positions] } for
// "run" (a failed run's line), "current" (the line a step or trace stands
// before), "error", "warning" and "spot"; { kind: "diagnostics", list } for
// the check's findings, each { from, severity, text }.
export const setMarks = StateEffect.define();
const LINE_KINDS = ["run", "current", "error", "warning", "spot"];
const marked = StateField.define({
  create: () => ({ run: [], current: [], error: [], warning: [], spot: [], diagnostics: [] }),
  update(marks, tr) {
    const mapped = {};
    for (const k of LINE_KINDS) mapped[k] = marks[k].map((p) => tr.changes.mapPos(p));
    mapped.diagnostics = marks.diagnostics.map((d) => ({ ...d, from: tr.changes.mapPos(d.from) }));
    for (const e of tr.effects) {
      if (!e.is(setMarks)) continue;
      if (e.value.kind === "diagnostics") mapped.diagnostics = e.value.list;
      else mapped[e.value.kind] = e.value.lines;
    }
    return mapped;
  },
  provide: (f) =>
    EditorView.decorations.from(f, (marks) => {
      const ranges = [];
      // The most serious kind last: on a line with several, its look wins (the
      // style sheet orders them the same way).
      const kinds = [["warning", "cm-warning-line"], ["error", "cm-check-error-line"], ["current", "cm-current-line"],
        ["run", "cm-error-line"]];
      for (const [kind, cls] of kinds)
        for (const p of marks[kind]) ranges.push(Decoration.line({ class: cls }).range(p));
      // The spot each diagnostic names: the character there (none at a line's end).
      for (const p of marks.spot) ranges.push(Decoration.mark({ class: "cm-spot" }).range(p, p + 1));
      ranges.sort((a, b) => a.from - b.from);
      return Decoration.set(ranges, true);
    }),
});

class DiagnosticMarker extends GutterMarker {
  constructor(severity) {
    super();
    this.severity = severity;
  }
  eq(other) {
    return other.severity === this.severity;
  }
  toDOM() {
    const span = document.createElement("span");
    span.className = `cm-diagnostic-marker cm-diagnostic-${this.severity}`;
    span.textContent = this.severity === "error" ? "●" : "▲";
    span.setAttribute("aria-hidden", "true");
    return span;
  }
}

// A marker on each line the check finds fault with, the error's where both.
const diagnosticGutter = gutter({
  class: "cm-diagnostic-gutter",
  markers(view) {
    const byLine = new Map();
    for (const d of view.state.field(marked).diagnostics) {
      const line = view.state.doc.lineAt(Math.min(d.from, view.state.doc.length)).from;
      if (byLine.get(line) !== "error") byLine.set(line, d.severity);
    }
    const markers = [...byLine].sort((a, b) => a[0] - b[0]).map(([at, s]) => new DiagnosticMarker(s).range(at));
    return RangeSet.of(markers);
  },
  initialSpacer: () => new DiagnosticMarker("warning"),
});

// A gutter's marker: one symbol with its title, classed cm-KIND-marker; the
// spacer (the gutter's unseen sizing copy, which names no line) is classed
// cm-KIND-spacer.
class SymbolMarker extends GutterMarker {
  constructor(kind, symbol, title, spacer = false) {
    super();
    Object.assign(this, { kind, symbol, title, spacer });
  }
  eq(other) {
    return other.kind === this.kind && other.spacer === this.spacer;
  }
  toDOM() {
    const span = document.createElement("span");
    span.className = `cm-${this.kind}-${this.spacer ? "spacer" : "marker"}`;
    span.textContent = this.symbol;
    span.title = this.title;
    return span;
  }
}

const currentMarker = (spacer) => new SymbolMarker("current", "▶", "The line the run goes on with", spacer);

// The line a step or a trace stands before: an arrow, so that it is told
// from a failing line by more than its colour.
const currentGutter = gutter({
  class: "cm-current-gutter",
  markers: (view) => RangeSet.of(view.state.field(marked).current.map((p) => currentMarker().range(p))),
  initialSpacer: () => currentMarker(true),
});

// ---- The debugger's part ------------------------------------------------------------

// The breakpoints' field and gutter come with the debugger's module, loaded
// when first needed (debugger.js, handed these classes, as it bundles no
// copy of its own); until then this compartment is empty.
export const debuggerPart = new Compartment();
export const codeMirror = { EditorView, RangeSet, StateEffect, StateField, SymbolMarker, gutter };

// ---- Hover text ----------------------------------------------------------------------

function tooltipBox(build) {
  return () => {
    const dom = document.createElement("div");
    dom.className = "cm-hover";
    build(dom);
    return { dom };
  };
}

// Over a line the check finds fault with: what it says there. Over a
// keyword: its form, and a link to its part of the reference.
function hover(hints) {
  // Fetched at the first hover; one that fails is asked again at the next.
  let table;
  const hintTable = () =>
    (table ??= hints().catch(() => {
      table = undefined;
      return {};
    }));
  return hoverTooltip(async (view, pos) => {
    const line = view.state.doc.lineAt(pos);
    const found = view.state.field(marked).diagnostics.filter((d) => view.state.doc.lineAt(d.from).number === line.number);
    const word = view.state.wordAt(pos) ?? null;
    let text = word ? view.state.sliceDoc(word.from, word.to).toLowerCase() : "";
    if (word && view.state.sliceDoc(word.to, word.to + 1) === "$") text += "$";
    const hint = (await hintTable())[text];
    if (found.length === 0 && !hint) return null;
    return {
      pos: word && hint ? word.from : pos,
      above: true,
      create: tooltipBox((dom) => {
        for (const d of found) {
          const p = dom.appendChild(document.createElement("p"));
          p.className = `cm-hover-${d.severity}`;
          p.textContent = d.message;
        }
        if (hint) {
          const p = dom.appendChild(document.createElement("p"));
          p.append(Object.assign(document.createElement("code"), { textContent: hint.form }), " ");
          p.append(Object.assign(document.createElement("a"), {
            href: `reference.html#${hint.section}`, target: "_blank", textContent: "reference",
          }));
        }
      }),
    };
  });
}

// ---- The editor ----------------------------------------------------------------------

// The effect that brings a position into view, the cursor left where it is.
export const showPosition = (pos) => EditorView.scrollIntoView(pos, { y: "nearest" });

// Puts text in place of [from, to) as one change that Undo takes back
// alone, never joined to the typing before or after it.
export function replaceAsOneChange(view, from, to, text) {
  view.dispatch({
    changes: { from, to, insert: text },
    selection: { anchor: from + text.length },
    scrollIntoView: true,
    userEvent: "input.fix",
    annotations: isolateHistory.of("full"),
  });
}

// Text as the editor holds it: each CR LF a line feed, a lone CR kept.
export const withLineFeeds = (text) => text.replaceAll("\r\n", "\n");

// keys: { run, step, stop, breakpoint(view, pos) }, each called by its
// shortcut (breakpoint also by a click on a line's number); hints: gives a
// promise of the keywords' hover text, called at the first hover; onChange:
// called after each edit; extensions: the page's others (editing.js's).
export function createEditor({ parent, doc, keys, hints, onChange, extensions = [] }) {
  return new EditorView({
    doc: withLineFeeds(doc),
    parent,
    extensions: [
      // Ctrl/Cmd+Enter and Shift+Enter run (and put no line into the program),
      // Ctrl/Cmd+Shift+Enter steps, Escape stops.
      Prec.highest(
        keymap.of([
          { key: "Mod-Enter", run: () => (keys.run(), true) },
          { key: "Shift-Enter", run: () => (keys.run(), true) },
          { key: "Mod-Shift-Enter", run: () => (keys.step(), true) },
          { key: "Escape", run: () => keys.stop() },
          // A breakpoint on the cursor's row.
          { key: "F9", run: (view) => (keys.breakpoint(view, view.state.selection.main.head), true) },
        ]),
      ),
      // A tab stop in its own right (as an editable text is anyway), so that
      // a checker sees that the scrolled box of a long line can be reached.
      EditorView.contentAttributes.of({ "aria-label": "BASIC program", tabindex: "0" }),
      // Only a line feed ends a line: a lone carriage return stays in the
      // text as a character, so that the check refuses it as the loader
      // does. A pasted CR LF is a line feed, as the loader reads it.
      EditorState.lineSeparator.of("\n"),
      EditorView.clipboardInputFilter.of((text) => withLineFeeds(text)),
      debuggerPart.of([]),
      currentGutter,
      lineNumbers({ domEventHandlers: { mousedown: (view, line) => (keys.breakpoint(view, line.from), true) } }),
      diagnosticGutter,
      highlightActiveLineGutter(),
      highlightSpecialChars(),
      history(),
      drawSelection(),
      highlightActiveLine(),
      keymap.of(historyKeymap),
      highlighting,
      marked,
      hover(hints),
      EditorView.updateListener.of((u) => {
        if (u.docChanged) onChange();
      }),
      extensions,
    ],
  });
}
