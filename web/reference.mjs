// Run by make web: the language reference (docs/language.md) as a page of
// its own (reference.html), its headings with the ids that the editor's
// hover text (hints.json in OUT_DIR, from tools/reference_hints.py) links to.
//   node reference.mjs LANGUAGE_MD OUT_DIR
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { Marked } from "marked";

const [source, out] = process.argv.slice(2);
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

// A code block scrolls sideways where it is wider than the page: it takes the
// focus, so that the keyboard can scroll it too.
const body = marked.parse(text).replaceAll("<pre>", '<pre tabindex="0">');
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

// Every hint (tools/reference_hints.py wrote them) links to a heading here.
const hints = JSON.parse(readFileSync(join(out, "hints.json"), "utf8"));
const ids = new Set([...body.matchAll(/ id="([^"]+)"/g)].map((m) => m[1]));
const unlinked = Object.values(hints).filter((h) => !ids.has(h.section));
if (unlinked.length > 0) {
  console.error(`reference.mjs: ${source}: no heading ${unlinked.map((h) => h.section).join(", ")}`);
  process.exit(1);
}
