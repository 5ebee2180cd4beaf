// Run by make web: the language reference (docs/language.md) as a page of
// its own (reference.html), and the editor's hover text for each keyword
// (hints.json: keyword -> { form, section }) from the reference's tables of
// statements and functions, so that the page and the reference say the same.
//   node reference.mjs LANGUAGE_MD OUT_DIR LANGUAGE_JS
// LANGUAGE_JS is the build's module of the language's words: every keyword
// must have its hover text, and every hint's section must be a heading of
// the reference, or the build stops here.
import { readFileSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { pathToFileURL } from "node:url";
import { Marked } from "marked";

const [source, out, words] = process.argv.slice(2);
const text = readFileSync(source, "utf8");

// Headings get ids from their text, as the hints link to them.
const slug = (s) => s.toLowerCase().replace(/<[^>]*>/g, "").replace(/[^a-z0-9]+/g, "-").replace(/^-|-$/g, "");
const marked = new Marked({
  renderer: {
    heading({ tokens, depth }) {
      const inner = this.parser.parseInline(tokens);
      return `<h${depth} id="${slug(inner)}">${inner}</h${depth}>\n`;
    },
  },
});

const body = marked.parse(text);
const title = text.match(/^# (.*)$/m)[1];
writeFileSync(
  join(out, "reference.html"),
  `<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>${title}</title>
<link rel="stylesheet" href="style.css">
</head>
<body class="reference">
<nav><a href="./">Back to the playground</a></nav>
<main class="prose">
${body}</main>
</body>
</html>
`,
);

// The rows of the tables of statements and functions: "| PRINT | `form` |".
const hints = {};
const section = { assignment: "assignment", for: "for-and-next", next: "for-and-next", goto: "goto-gosub-and-return",
  gosub: "goto-gosub-and-return", return: "goto-gosub-and-return", end: "end-and-rem", rem: "end-and-rem",
  abs: "numbers-and-expressions", "right$": "strings" };
for (const m of text.matchAll(/^\| (assignment|[A-Z$]+) \| (.*) \|$/gm)) {
  const name = m[1] === "assignment" ? "let" : m[1].toLowerCase();
  const form = m[2].replaceAll("`", "").replaceAll("\\|", "|");
  hints[name] = { form, section: section[name] ?? slug(m[1]) };
}
// The words that belong to a statement's form.
for (const [word, owner] of [["then", "if"], ["else", "if"], ["to", "for"], ["step", "for"]])
  if (hints[owner]) hints[word] = hints[owner];
const { KEYWORDS } = await import(pathToFileURL(resolve(words)).href);
const missing = KEYWORDS.filter((k) => !hints[k]);
const ids = new Set([...body.matchAll(/ id="([^"]+)"/g)].map((m) => m[1]));
const unlinked = Object.values(hints).filter((h) => !ids.has(h.section));
if (missing.length > 0 || unlinked.length > 0) {
  console.error(`reference.mjs: ${source}: no form for ${missing.join(", ") || "-"}; ` +
    `no section ${unlinked.map((h) => h.section).join(", ") || "-"}`);
  process.exit(1);
}
writeFileSync(join(out, "hints.json"), JSON.stringify(hints));
