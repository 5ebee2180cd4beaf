// Runs a program off the page's thread, so that a program that never ends
// leaves the page alive; the page ends the worker to stop it. Messages in:
// { wasm, program (a loaded text's bytes), maxLines, trace, keep (bytes of
// output the page keeps) }. Out, as the run goes: { output (bytes) },
// { line } while tracing, then { done, status, message, lines, line } (no
// message for an interpreter error: the page has the check module word it).
import { instantiate, runLines } from "./tessel.js";

let tessel = null;

self.onmessage = async ({ data }) => {
  tessel ??= await instantiate(data.wasm);
  tessel.load(data.program);
  // Output goes to the page in batches, at most every 50 ms, so that a
  // program that prints without end cannot swamp the page's thread.
  let batch = [];
  let batched = 0;
  let posted = performance.now();
  const post = () => {
    if (batched === 0) return;
    const all = new Uint8Array(batched);
    let at = 0;
    for (const b of batch) {
      all.set(b, at);
      at += b.length;
    }
    self.postMessage({ output: all }, [all.buffer]);
    batch = [];
    batched = 0;
    posted = performance.now();
  };
  const onOutput = (output) => {
    batch.push(output);
    batched += output.length;
    // Only the newest bytes can be kept by the page anyway.
    while (batched > data.keep && batch.length > 1) batched -= batch.shift().length;
    if (performance.now() - posted > 50) post();
  };
  // Lines in steps: one at a time while tracing, so that the current line
  // can be shown (and a slow run watched), else many.
  const beforeStep = data.trace
    ? async () => {
        post();
        self.postMessage({ line: tessel.nextLine() });
        await new Promise((r) => setTimeout(r, 20));
      }
    : undefined;
  const end = await runLines(tessel, { maxLines: data.maxLines, step: data.trace ? 1 : 2000, onOutput, beforeStep });
  post();
  self.postMessage({ done: true, ...end, line: tessel.line() });
};
