// Search and replace: CodeMirror's own panel and keys, a chunk of its own
// that the page loads at the first Ctrl+F or Find, so that the first visit
// does not carry it.
import { closeSearchPanel, findNext, findPrevious, openSearchPanel } from "@codemirror/search";

export { openSearchPanel, search } from "@codemirror/search";

// CodeMirror's search keys, without its go-to-line and its multiple
// selections, which the editor does not have.
export const searchKeymap = [
  { key: "Mod-f", run: openSearchPanel, scope: "editor search-panel" },
  { key: "F3", run: findNext, shift: findPrevious, scope: "editor search-panel", preventDefault: true },
  { key: "Mod-g", run: findNext, shift: findPrevious, scope: "editor search-panel", preventDefault: true },
  { key: "Escape", run: closeSearchPanel, scope: "editor search-panel" },
];
