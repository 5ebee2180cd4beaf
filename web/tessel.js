// The interpreter's wasm module, driven as tessel-run drives the
// interpreter: the program loaded by the board's rules, pre-parsed, run line
// by line, the serial bytes collected, and the end told in tessel-run's
// words (an interpreter error by the check module's describe, which is
// tessel-run's own code). Plain module: the worker, the page and the tests
// (in Node) use it.
export const TEXT_MAX = 1023;
export const EXIT_TOO_LARGE = 9;
export const EXIT_BAD_BYTE = 10;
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

// The program's lines as the interpreter finds them: a line feed inside a
// literal begins no line, a comment (from REM, in any case) runs to the
// line's end. A Map of line number to the line's bytes (the first of each
// number) and where the line starts.
export function programLines(text) {
  const lines = new Map();
  let start = 0;
  const n = text.length;
  const lower = (i) => text[i] | 0x20;
  while (start < n) {
    let i = start;
    let literal = false;
    for (; i < n; ++i) {
      const c = text[i];
      if (literal) {
        if (c === 0x22) literal = false;
      } else if (c === 0x22) {
        literal = true;
      } else if (c === 0x0a) {
        break;
      } else if (i + 2 < n && lower(i) === 0x72 && lower(i + 1) === 0x65 && lower(i + 2) === 0x6d) {
        const lf = text.indexOf(0x0a, i);
        i = lf < 0 ? n : lf;
        break;
      }
    }
    const line = text.subarray(start, i);
    let j = 0;
    while (j < line.length && line[j] === 0x20) ++j;
    let k = j;
    while (k < line.length && line[k] >= 0x30 && line[k] <= 0x39) ++k;
    if (k > j && k - j <= 5) {
      const number = Number(String.fromCharCode(...line.subarray(j, k)));
      if (!lines.has(number)) lines.set(number, { text: line, start });
    }
    start = i + 1;
  }
  return lines;
}

// "line 3, column 7" of the byte at offset (both from 1), as the loader says.
function position(text, offset) {
  let line = 1;
  let column = 1;
  for (let i = 0; i < offset; ++i) {
    if (text[i] === 0x0a) {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return `line ${line}, column ${column}`;
}

// The loader's refusal of a file's bytes, as tessel-run words it, or null.
export function loaderRefusal(bytes) {
  // A file's reading stops past the most a program file can hold (a carriage
  // return before every line feed).
  if (bytes.length > 2 * TEXT_MAX) {
    return {
      status: EXIT_TOO_LARGE,
      message: `the file holds more than ${2 * TEXT_MAX} bytes, far more than the ${TEXT_MAX} the program buffer holds`,
    };
  }
  const text = [];
  for (let i = 0; i < bytes.length; ++i) {
    if (bytes[i] === 0x0d && i + 1 < bytes.length && bytes[i + 1] === 0x0a) continue;
    text.push(bytes[i]);
  }
  for (let i = 0; i < text.length; ++i) {
    if (text[i] === 0) return { status: EXIT_BAD_BYTE, message: `a NUL byte at ${position(text, i)}` };
    if (text[i] === 1) return { status: EXIT_BAD_BYTE, message: `a 0x01 byte at ${position(text, i)}` };
  }
  if (text.length > TEXT_MAX) {
    return {
      status: EXIT_TOO_LARGE,
      message:
        `the program is ${text.length} bytes, ${text.length - TEXT_MAX} more than the ${TEXT_MAX} ` +
        "the program buffer holds",
    };
  }
  return null;
}

export class Tessel {
  constructor(exports) {
    this.x = exports;
  }

  memory() {
    return new Uint8Array(this.x.memory.buffer);
  }

  // Loads the program's bytes; null, or the loader's refusal.
  load(bytes) {
    const refusal = loaderRefusal(bytes);
    if (refusal) return refusal;
    this.memory().set(bytes, this.x.web_input());
    const status = this.x.web_load(bytes.length);
    if (status !== 0) return { status, message: "refused by the loader" };
    const length = this.x.web_error_offset();
    this.text = this.memory().slice(this.x.web_input(), this.x.web_input() + length);
    return null;
  }

  // A run from the start; the interpreter's code after the pre-pass.
  start() {
    return this.x.web_start();
  }

  // Up to maxLines lines; the number run.
  run(maxLines) {
    return this.x.web_run(maxLines);
  }

  finished() {
    return this.x.web_finished() !== 0;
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

  // The serial bytes since the last call.
  takeOutput() {
    const n = this.x.web_output_length();
    const bytes = this.memory().slice(this.x.web_output(), this.x.web_output() + n);
    this.x.web_output_clear();
    return bytes;
  }

  // How the run ended: tessel-run's status and its report ("" for a clean
  // end; for an interpreter error the line named, whose report the check
  // module gives).
  outcome(stoppedAfter) {
    const code = this.failed();
    if (code !== 0) return { status: code, line: this.line() };
    if (stoppedAfter !== undefined) {
      return {
        status: EXIT_LINE_LIMIT,
        message: `stopped after ${stoppedAfter} lines (--max-lines), in line ${this.line()}`,
      };
    }
    return { status: 0, message: "" };
  }
}

// A whole run, as tessel-run [--max-lines N] gives it: { output, status,
// message }; check (check.js) words an interpreter error.
export function runProgram(tessel, bytes, maxLines, check) {
  const refusal = tessel.load(bytes);
  if (refusal) return { output: new Uint8Array(0), ...refusal };
  const chunks = [];
  let lines = 0;
  let stopped = false;
  if (tessel.start() === 0) {
    while (!tessel.finished()) {
      if (lines >= maxLines) {
        stopped = true;
        break;
      }
      lines += tessel.run(Math.min(10000, maxLines - lines));
      chunks.push(tessel.takeOutput());
    }
  }
  chunks.push(tessel.takeOutput());
  const total = chunks.reduce((n, c) => n + c.length, 0);
  const output = new Uint8Array(total);
  let at = 0;
  for (const c of chunks) {
    output.set(c, at);
    at += c.length;
  }
  const end = tessel.outcome(stopped ? lines : undefined);
  if (end.message === undefined) end.message = check.describe(bytes, end.status, end.line);
  return { output, ...end };
}
