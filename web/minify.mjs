// The page script's bundle made smaller again, in place: terser over each
// script esbuild's list of the bundle names (its metafile), after esbuild's
// own minifying. Its compressor and names save about 2 KB gzipped of the
// first visit where esbuild's leave them.
// Usage: node minify.mjs META.json
import { readFileSync, writeFileSync } from "node:fs";
import { dirname, resolve } from "node:path";
import { minify } from "terser";

const [meta] = process.argv.slice(2);
if (!meta) {
  console.error("usage: node minify.mjs META.json");
  process.exit(2);
}
// The metafile's paths are relative to the folder esbuild ran in, which is
// the build's own: the list's folder.
const outputs = Object.keys(JSON.parse(readFileSync(meta, "utf8")).outputs).filter((p) => p.endsWith(".js"));
for (const out of outputs) {
  const path = resolve(dirname(meta), out);
  const r = await minify(readFileSync(path, "utf8"), { module: true, compress: { passes: 2 }, mangle: true });
  writeFileSync(path, r.code);
}
