// Run by make web: the language reference (docs/language.md) as a page of
// its own (reference.html), its headings with the ids that the editor's
// hover text (hints.json in OUT_DIR, from tools/reference_hints.py) links to,
// a table of contents, and each example's blocks labelled by their kind, a
// program's with a link that opens it in the playground's editor.
//   node reference.mjs LANGUAGE_MD OUT_DIR
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { Marked } from "marked";

const [source, out] = process.argv.slice(2);
const text = readFileSync(source, "utf8");

const escape = (s) => s.replace(/[&<>"]/g, (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;" })[c]);
const plain = (html) => html.replace(/<[^>]*>/g, "").replace(/&lt;/g, "<").replace(/&gt;/g, ">").replace(/&quot;/g, '"')
  .replace(/&#39;/g, "'").replace(/&amp;/g, "&");

// Headings get ids from their text, as the hints link to them.
const slug = (s) => s.toLowerCase().replace(/<[^>]*>/g, "").replace(/[^a-z0-9]+/g, "-").replace(/^-|-$/g, "");

// A fenced block's kind is the first word of its info string, as the
// reference's own test reads it (tests/tools/language_doc_test.py): "basic"
// is a program, "basic_unended" a program whose last line has no line feed
// (the block's text without its last one), and the blocks after a program
// say what it gives: "output", "report status=N" and "check status=N".
const FENCE = /^```(\w+)(?: status=(\d+))?\n([\s\S]*?)^```$/m;
const KINDS = {
  basic: () => "Program",
  basic_unended: () => "Program, its last line with no line feed",
  output: () => "Output",
  report: (status) => `Report, exit status ${status ?? 0}`,
  check: (status) => `Check, exit status ${status ?? 0}`,
};

// The playground opens a program from its share link: base64url of the
// program's UTF-8 bytes, with no padding.
const tryHref = (program) => `./#program=${Buffer.from(program, "utf8").toString("base64url")}`;

function fail(why) {
  console.error(`reference.mjs: ${source}: ${why}`);
  process.exit(1);
}

const headings = [];
const programs = [];
let section = { name: "the reference", programs: 0 };
const marked = new Marked({
  renderer: {
    heading({ tokens, depth }) {
      const inner = this.parser.parseInline(tokens);
      const id = slug(inner);
      headings.push({ depth, id, inner });
      section = { name: plain(inner), programs: 0 };
      return `<h${depth} id="${id}">${inner}</h${depth}>\n`;
    },
    code({ raw, text: body }) {
      // A code block scrolls sideways where it is wider than the page: it
      // takes the focus, so that the keyboard can scroll it too.
      const m = raw.match(FENCE);
      const label = m && Object.hasOwn(KINDS, m[1]) ? KINDS[m[1]](m[2]) : null;
      if (label === null) return `<pre tabindex="0"><code>${escape(body)}</code></pre>\n`;
      const kind = m[1].startsWith("basic") ? "program" : m[1];
      let tryIt = "";
      if (kind === "program") {
        const program = m[1] === "basic" ? m[3] : m[3].slice(0, -1);
        programs.push(program);
        section.programs += 1;
        const name = `Try it in the playground: ${section.name}, example ${section.programs}`;
        tryIt = `<a class="try" href="${tryHref(program)}" aria-label="${escape(name)}">Try it</a>`;
      }
      return `<figure class="block ${kind}"><figcaption>${label}</figcaption>${tryIt}` +
        `<pre tabindex="0"><code>${escape(m[3].replace(/\n$/, ""))}</code></pre></figure>\n`;
    },
  },
});

// A table scrolls sideways on a narrow window, and takes the focus for it as
// a code block does.
const body = marked.parse(text).replaceAll("<table>", '<table tabindex="0">');
// The title and what stands before the first part head the page, above the
// contents; the parts are its main text.
const split = body.search(/^<h2 /m);
if (split < 0) fail("no part (a heading of level 2)");
const [intro, parts] = [body.slice(0, split), body.slice(split)];

// The contents: every heading under the title, nested by its level.
function contents() {
  let html = "";
  let open = 1;
  for (const h of headings.filter((h) => h.depth > 1)) {
    if (h.depth > open) html += "<ol><li>".repeat(h.depth - open);
    else html += "</li></ol>".repeat(open - h.depth) + "</li><li>";
    html += `<a href="#${h.id}">${h.inner}</a>`;
    open = h.depth;
  }
  return html + "</li></ol>".repeat(open - 1);
}

// A link lands on one heading only, and never on the page's own parts.
const pageIds = ["reference-text", "contents-title"];
const ids = new Set(pageIds);
for (const h of headings) {
  if (ids.has(h.id)) fail(`two places named #${h.id}`);
  ids.add(h.id);
}
if (programs.length === 0) fail("no program in a basic block");

const title = text.match(/^# (.*)$/m)[1];
writeFileSync(
  join(out, "reference.html"),
  `<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>${escape(title)}</title>
<link rel="stylesheet" href="style.css">
<link rel="stylesheet" href="reference.css">
</head>
<body class="reference">
<a class="skip" href="#reference-text">Skip the contents</a>
<nav class="back" aria-label="Playground"><a href="./">Back to the playground</a></nav>
<header class="prose">
${intro}</header>
<nav class="contents" aria-labelledby="contents-title">
<p id="contents-title">Contents</p>
${contents()}
</nav>
<main class="prose" id="reference-text">
${parts}</main>
</body>
</html>
`,
);

// Every hint (tools/reference_hints.py wrote them) links to a heading here.
const hints = JSON.parse(readFileSync(join(out, "hints.json"), "utf8"));
const unlinked = Object.values(hints).filter((h) => !ids.has(h.section) || pageIds.includes(h.section));
if (unlinked.length > 0) fail(`no heading ${unlinked.map((h) => h.section).join(", ")}`);
