// Runs a program off the page's thread, so that a program that never ends
// leaves the page alive.
//
// In: { start: { wasm, program (a loaded text's bytes), maxLines, mode ("run",
// "trace" or "step"), delay (ms a traced line), keep (bytes of output the
// page keeps) } }; then, while it runs, { step } (one more line, in step
// mode), { go } (run on, traced or not as { trace } says), { delay } (the
// trace's new pace) and { stop } (end the run where it stands).
//
// Out, as the run goes: { output (bytes), dropped (bytes of output before
// them that were dropped here, unsent) }; { progress: { lines, line } } at
// least every 50 ms; { traced: { line } } before each traced line;
// { paused: { line, lines, state } } before each line in step mode; at the
// end { done: { status, message, lines, line, next, stopped, state } } (next:
// the line the run would go on with; no message
// for an interpreter error, but what the run knows of it, as Tessel.outcome
// gives it: the page has the check module word it).
import { instantiate, runLines } from "./tessel.js";

let tessel = null;
let mode = "run";
let delay = 20;
let stopAsked = false;
let resume = null; // ends a pause: a step, go or stop

// A turn of the event loop, so that the page's messages (stop, step) are
// read; a message channel's task comes at once, where a timer may wait.
const channel = new MessageChannel();
const turn = () =>
  new Promise((resolve) => {
    channel.port1.onmessage = () => resolve();
    channel.port2.postMessage(0);
  });

async function start({ wasm, program, maxLines, keep, ...options }) {
  tessel ??= await instantiate(wasm);
  tessel.load(program);
  mode = options.mode;
  delay = options.delay ?? delay;
  // Output goes to the page in batches, at most every 50 ms, so that a
  // program that prints without end cannot swamp the page's thread.
  let batch = [];
  let batched = 0;
  let dropped = 0;
  let posted = performance.now();
  let lastLines = 0;
  const post = () => {
    if (batched > 0) {
      const all = new Uint8Array(batched);
      let at = 0;
      for (const b of batch) {
        all.set(b, at);
        at += b.length;
      }
      self.postMessage({ output: all, dropped }, [all.buffer]);
      batch = [];
      batched = 0;
      dropped = 0;
    }
    self.postMessage({ progress: { lines: lastLines, line: tessel.nextLine() } });
    posted = performance.now();
  };
  const onOutput = (output) => {
    batch.push(output);
    batched += output.length;
    // Only the newest bytes can be kept by the page anyway.
    while (batched > keep && batch.length > 1) {
      const old = batch.shift().length;
      batched -= old;
      dropped += old;
    }
  };
  const beforeStep = async (lines) => {
    lastLines = lines;
    if (mode === "step") {
      post();
      self.postMessage({ paused: { line: tessel.nextLine(), lines, state: tessel.state() } });
      await new Promise((r) => (resume = r));
    } else if (mode === "trace") {
      post();
      self.postMessage({ traced: { line: tessel.nextLine() } });
      await new Promise((r) => setTimeout(r, delay));
    } else if (performance.now() - posted > 50) {
      post();
      await turn();
    }
    return !stopAsked;
  };
  const end = await runLines(tessel, { maxLines, step: () => (mode === "run" ? 2000 : 1), onOutput, beforeStep });
  lastLines = end.lines;
  post();
  self.postMessage({ done: { ...end, line: tessel.line(), next: tessel.nextLine(), state: tessel.state() } });
}

self.onmessage = ({ data }) => {
  if (data.start) {
    start(data.start);
  } else if (data.step) {
    resume?.();
  } else if (data.go) {
    mode = data.trace ? "trace" : "run";
    resume?.();
  } else if (data.delay !== undefined) {
    delay = data.delay;
  } else if (data.stop) {
    stopAsked = true;
    resume?.();
  }
};
