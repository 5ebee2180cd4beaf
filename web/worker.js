// Runs a program off the page's thread, so that a program that never ends
// leaves the page alive. Every run goes through the debugger's core (in
// tessel.wasm, tessel-dap's own rules): where it stands still, for a
// breakpoint, a step, a step over or out, is the core's to say.
//
// In: { start: { wasm, program (a loaded text's bytes), maxLines, mode ("run",
// "trace" or "step": paused before the first line), delay (ms a traced line),
// keep (bytes of output the page keeps), breakpoints (line numbers), until (a
// line number that stops the run once, as a breakpoint) } }; then,
// while it runs, { resume: { mode ("run", "step", "over" or "out"), trace,
// until (a line number that stops this resume too, as a breakpoint) } } from
// a pause, { breakpoints } (the new set), { delay } (the trace's new pace)
// and { stop } (end the run where it stands).
//
// Out, as the run goes: { output (bytes), dropped (bytes of output before
// them that were dropped here, unsent) }; { progress: { lines, line } } at
// least every 50 ms; { traced: { line } } before each traced line;
// { paused: { reason, line, lines, state } } where the run stands still
// (reason: the core's "entry", "step", "breakpoint" or "pause"); at the end
// { done: { status, message, lines, line, next, stopped, state } } (next:
// the line the run would go on with; no message for an interpreter error,
// but what the run knows of it, as Tessel.outcome gives it: the page has the
// check module word it).
import { instantiate } from "./tessel.js";

let tessel = null;
let trace = false;
let delay = 20;
let stopAsked = false;
let breakpoints = [];
let until; // the line of a run to the cursor, until the next stop
let resume = null; // ends a pause: a resume or stop

const setBreakpoints = () => tessel.setBreakpoints(until === undefined ? breakpoints : [...breakpoints, until]);

// A turn of the event loop, so that the page's messages (stop, step) are
// read; a message channel's task comes at once, where a timer may wait.
const channel = new MessageChannel();
const turn = () =>
  new Promise((resolve) => {
    channel.port1.onmessage = () => resolve();
    channel.port2.postMessage(0);
  });

const PAUSES = ["entry", "step", "breakpoint", "pause"];

async function start({ wasm, program, maxLines, keep, ...options }) {
  tessel ??= await instantiate(wasm);
  tessel.load(program);
  trace = options.mode === "trace";
  delay = options.delay ?? delay;
  breakpoints = options.breakpoints ?? [];
  until = options.until;
  // Output goes to the page in batches, at most every 50 ms, so that a
  // program that prints without end cannot swamp the page's thread.
  let batch = [];
  let batched = 0;
  let dropped = 0;
  let posted = performance.now();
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
    self.postMessage({ progress: { lines: tessel.linesRun(), line: tessel.nextLine() } });
    posted = performance.now();
  };
  const take = () => {
    const output = tessel.takeOutput();
    if (output.length === 0) return;
    batch.push(output);
    batched += output.length;
    // Only the newest bytes can be kept by the page anyway.
    while (batched > keep && batch.length > 1) {
      const old = batch.shift().length;
      batched -= old;
      dropped += old;
    }
  };

  setBreakpoints();
  let why = "running";
  if (tessel.start(maxLines) === 0) {
    why = options.mode === "step" ? "entry" : tessel.firstStop();
    if (why === "running") tessel.begin("run");
  }
  while (!tessel.over() && !stopAsked) {
    if (PAUSES.includes(why)) {
      post();
      self.postMessage({ paused: { reason: why, line: tessel.nextLine(), lines: tessel.linesRun(), state: tessel.state() } });
      const asked = await new Promise((r) => (resume = r));
      if (stopAsked) break;
      trace = asked.trace ?? false;
      until = asked.until;
      setBreakpoints();
      tessel.begin(asked.mode);
    }
    if (trace) {
      post();
      self.postMessage({ traced: { line: tessel.nextLine() } });
      await new Promise((r) => setTimeout(r, delay));
      if (stopAsked) break;
      why = tessel.resume(1);
    } else {
      why = tessel.resume(2000);
      if (performance.now() - posted > 50) {
        take();
        post();
        await turn();
      }
    }
    take();
    // A run to the cursor stops there once: the breakpoints are the user's again.
    if (why !== "running" && until !== undefined) {
      until = undefined;
      setBreakpoints();
    }
  }
  take();
  const lines = tessel.linesRun();
  const stopped = stopAsked ? "asked" : tessel.lastStop() === "line limit" ? "bound" : false;
  post();
  const end = { lines, stopped, ...tessel.outcome(stopped === "bound" ? lines : undefined) };
  self.postMessage({ done: { ...end, line: tessel.line(), next: tessel.nextLine(), state: tessel.state() } });
}

self.onmessage = ({ data }) => {
  if (data.start) {
    start(data.start);
  } else if (data.resume) {
    resume?.(data.resume);
  } else if (data.breakpoints) {
    breakpoints = data.breakpoints;
    if (tessel) setBreakpoints();
  } else if (data.delay !== undefined) {
    delay = data.delay;
  } else if (data.stop) {
    stopAsked = true;
    resume?.({});
  }
};
