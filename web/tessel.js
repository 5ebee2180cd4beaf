// The interpreter's wasm module, driven as tessel-run drives the
// interpreter: a program the check module's loader (tessel-run's own) has
// loaded, pre-parsed, run line by line, the serial bytes collected, and the
// end told in tessel-run's words (an interpreter error by the check
// module's describe). Plain module: the worker, the page and the tests (in
// Node) use it.
export const EXIT_LINE_LIMIT = 11;

export async function instantiate(wasmBytes) {
  const { instance } = await WebAssembly.instantiate(wasmBytes, {});
  return new Tessel(instance.exports);
}

// Bytes as the tools' reports quote them: printable ASCII as it is, \t, \r,
// any other byte as \xHH.
export function escaped(bytes) {
  let out = "";
  for (const b of bytes) {
    if (b === 0x09) out += "\\t";
    else if (b === 0x0d) out += "\\r";
    else if (b < 0x20 || b >= 0x7f) out += "\\x" + b.toString(16).toUpperCase().padStart(2, "0");
    else out += String.fromCharCode(b);
  }
  return out;
}

const MODES = ["run", "step", "over", "out"];

export class Tessel {
  constructor(exports) {
    this.x = exports;
  }

  memory() {
    return new Uint8Array(this.x.memory.buffer);
  }

  // Takes a loaded program text (Check.load's); false if the program
  // buffer cannot hold it, which the loader has refused already.
  load(text) {
    if (text.length > this.x.web_input_size()) return false;
    this.memory().set(text, this.x.web_input());
    return this.x.web_load(text.length) === 0;
  }

  // A run from the start, at most maxLines lines (none: no bound), under
  // the debugger's core; the interpreter's code after the pre-pass.
  start(maxLines) {
    return this.x.web_start(maxLines ?? -1);
  }

  // The line numbers a run stops before (as the core takes them, at most
  // as many as a text can hold lines).
  setBreakpoints(lines) {
    const n = Math.min(lines.length, this.x.web_breakpoint_capacity());
    new Int32Array(this.x.memory.buffer, this.x.web_breakpoint_buffer(), n).set(lines.slice(0, n));
    this.x.web_set_breakpoints(n);
  }

  // Starts a resume in a mode: "run", "step", "over" (a GOSUB runs whole)
  // or "out" (until the GOSUB running returns).
  begin(mode) {
    this.x.web_begin(MODES.indexOf(mode));
  }

  pause() {
    this.x.web_pause();
  }

  // Up to budget lines of the mode begun; the stop by the core's name:
  // "running" (none yet: resume again), "entry", "step", "breakpoint",
  // "pause", "exception", "ended" or "line limit".
  resume(budget) {
    return this.stopName(this.x.web_resume(budget));
  }

  // "breakpoint" where the first line of a run not yet resumed carries one,
  // else "running": a resume runs a line before it can stop.
  firstStop() {
    return this.stopName(this.x.web_first_stop());
  }

  stopName(code) {
    const memory = this.memory();
    const at = this.x.web_stop_name(code);
    return new TextDecoder().decode(memory.subarray(at, memory.indexOf(0, at)));
  }

  // The run's last stop, by name as resume gives it.
  lastStop() {
    return this.stopName(this.x.web_outcome());
  }

  // Whether the run is over (ended, failed or at its line bound).
  over() {
    return this.x.web_over() !== 0;
  }

  linesRun() {
    return this.x.web_lines_run();
  }

  failed() {
    return this.x.web_failed();
  }

  line() {
    return this.x.web_line();
  }

  nextLine() {
    return this.x.web_next_line();
  }

  // What the run holds: { numbers: [26], strings: [26], gosubs: [return
  // lines], callers: [the line that made each GOSUB], loops: [{ variable,
  // to, step, line }] } (the oldest GOSUB and loop first).
  state() {
    const count = (which) => this.x.web_state_sizes(which);
    const [variables, gosubs, loops] = [count(0), count(1), count(2)];
    const words = new Int32Array(this.x.memory.buffer, this.x.web_state(), variables + 2 + gosubs + 4 * loops);
    const memory = this.memory();
    const strings = [];
    for (let v = 0; v < variables; ++v) {
      const at = this.x.web_string_variable(v);
      strings.push(new TextDecoder().decode(memory.subarray(at, memory.indexOf(0, at))));
    }
    const gosubDepth = words[variables];
    const loopsAt = variables + 1 + gosubs;
    const loopDepth = words[loopsAt];
    const held = [];
    for (let i = 0; i < loopDepth; ++i) {
      const [variable, to, step, line] = words.subarray(loopsAt + 1 + 4 * i, loopsAt + 5 + 4 * i);
      held.push({ variable, to, step, line });
    }
    return {
      numbers: Array.from(words.subarray(0, variables)),
      strings,
      gosubs: Array.from(words.subarray(variables + 1, variables + 1 + gosubDepth)),
      callers: Array.from({ length: gosubDepth }, (_, i) => this.x.web_caller(i)),
      loops: held,
    };
  }

  // The serial bytes since the last call.
  takeOutput() {
    const n = this.x.web_output_length();
    const bytes = this.memory().slice(this.x.web_output(), this.x.web_output() + n);
    this.x.web_output_clear();
    return bytes;
  }

  // How the run ended: tessel-run's status and its report ("" for a clean
  // end; for an interpreter error what the run knows of it, the line named,
  // where the error was recorded and the GOSUBs and loops held, from which
  // the check module makes the report).
  outcome(stoppedAfter) {
    const code = this.failed();
    if (code !== 0) {
      return {
        status: code,
        line: this.line(),
        offset: this.x.web_failure_offset(),
        gosubDepth: this.x.web_gosub_depth(),
        forDepth: this.x.web_for_depth(),
      };
    }
    if (stoppedAfter !== undefined) {
      return {
        status: EXIT_LINE_LIMIT,
        message: `stopped after ${stoppedAfter} lines (--max-lines), in line ${this.line()}`,
      };
    }
    return { status: 0, message: "" };
  }
}

// A run to its end, as the page's worker makes one when no breakpoint is
// met, and as runProgram makes it: from the start, under the debugger's
// core in mode run, lines in steps of step (a number, or a function asked
// before each step), each step's output handed to onOutput, until the run
// ends or maxLines lines have run. beforeStep, if given, is awaited before
// each step, and stops the run by giving false. Resolves with { lines,
// stopped, status, message | line } as Tessel.outcome gives it (stopped: by
// the line bound or by beforeStep).
export async function runLines(tessel, { maxLines, step, onOutput, beforeStep }) {
  let stopped = false;
  const take = () => {
    const output = tessel.takeOutput();
    if (output.length > 0) onOutput(output);
  };
  tessel.setBreakpoints([]);
  if (tessel.start(maxLines) === 0) {
    tessel.begin("run");
    while (!tessel.over()) {
      if (beforeStep && (await beforeStep(tessel.linesRun())) === false) {
        stopped = "asked";
        break;
      }
      tessel.resume(typeof step === "function" ? step() : step);
      take();
    }
    if (tessel.lastStop() === "line limit") stopped = "bound";
  }
  take();
  const lines = tessel.linesRun();
  return { lines, stopped, ...tessel.outcome(stopped === "bound" ? lines : undefined) };
}

// A whole run, as tessel-run [--max-lines N] gives it: { output, status,
// message }. check (check.js) loads the file's bytes and words an
// interpreter error.
export async function runProgram(tessel, bytes, maxLines, check) {
  const loaded = check.load(bytes);
  if (loaded.status !== 0) return { output: new Uint8Array(0), status: loaded.status, message: loaded.message };
  tessel.load(loaded.text);
  const chunks = [];
  const end = await runLines(tessel, { maxLines, step: 10000, onOutput: (c) => chunks.push(c) });
  const output = new Uint8Array(chunks.reduce((n, c) => n + c.length, 0));
  let at = 0;
  for (const c of chunks) {
    output.set(c, at);
    at += c.length;
  }
  if (end.message === undefined) end.message = (await check.describe(bytes, end)).text;
  return { output, status: end.status, message: end.message };
}
