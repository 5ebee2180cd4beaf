// The static check of tessel-run --check, and tessel-run's report of a
// failed run, from the host tools' own code built for wasm32: check.wasm,
// which the page loads before the first run, and report.wasm (the report and
// renumbering), which it fetches when first asked for either; the same for
// baking an image (bake.wasm, which has only bake()). laterBytes gives the
// bytes of report.wasm (a promise): by default the page's fetch of it.
export async function instantiateCheck(wasmBytes, laterBytes = fetchReport) {
  return new Check(await exportsOf(wasmBytes), laterBytes);
}

async function exportsOf(wasmBytes) {
  const { instance } = await WebAssembly.instantiate(wasmBytes, {});
  instance.exports._initialize?.();
  return instance.exports;
}

// A network that connects and never answers is given up on after a few
// seconds, so that a failed run still ends, with its short report.
function fetchReport() {
  return fetch("report.wasm", { signal: AbortSignal.timeout(5000) }).then((r) => {
    if (!r.ok) throw new Error(`report.wasm: ${r.status}`);
    return r.arrayBuffer();
  });
}

const encoder = new TextEncoder();
const decoder = new TextDecoder();

export class Check {
  constructor(exports, laterBytes) {
    this.x = exports;
    this.laterBytes = laterBytes;
  }

  // The exports of report.wasm, instantiated at the first call. A fetch
  // that fails is tried again at the next.
  later() {
    this.report ??= this.laterBytes().then(exportsOf);
    this.report.catch(() => (this.report = undefined));
    return this.report;
  }

  // The buffers alike in each module: x is the module's exports.
  write(bytes, name = "", x = this.x) {
    const nameBytes = encoder.encode(name);
    const room = x.check_input_size() - nameBytes.length;
    const n = Math.min(bytes.length, room);
    const memory = new Uint8Array(x.memory.buffer);
    memory.set(bytes.subarray(0, n), x.check_input());
    memory.set(nameBytes, x.check_input() + n);
    return { n, nameLength: nameBytes.length };
  }

  result(length, x = this.x) {
    return decoder.decode(new Uint8Array(x.memory.buffer, x.check_result(), length));
  }

  // A program file's bytes loaded as tessel-run loads them: { status: 0,
  // text } or { status, message } with the loader's refusal.
  load(bytes) {
    const { n } = this.write(bytes);
    const status = this.x.check_load(n);
    const out = new Uint8Array(this.x.memory.buffer, this.x.check_result(), this.x.check_result_size()).slice();
    return status === 0 ? { status, text: out } : { status, message: decoder.decode(out) };
  }

  // Where the first line that carries number starts in the loaded text of
  // the file's bytes, or -1.
  lineStart(bytes, number) {
    const { n } = this.write(bytes);
    return this.x.check_line_start(n, number);
  }

  // tessel-renumber's result for a program file's bytes, with its defaults
  // (the lines 10, 20, ...): { status: 0, text } or { status, message }, the
  // message as the tool writes it of a file of that name.
  // A promise, as report.wasm has it.
  async renumber(bytes, name = "program.bas", start = 10, step = 10) {
    const x = await this.later();
    const { n, nameLength } = this.write(bytes, name, x);
    const status = x.check_renumber(n, nameLength, start, step);
    const out = this.result(x.check_result_size(), x);
    return status === 0 ? { status, text: out } : { status, message: out };
  }

  // The GOTO or GOSUB at a byte offset of the loaded text of the file's
  // bytes: null where none stands, else { jump, at }: jump its word and
  // target ("GOSUB 100"), at where the line it goes to starts, or "missing"
  // where no line carries the number, "computed" where the target is no
  // plain line number.
  jumpTarget(bytes, offset) {
    const { n } = this.write(bytes);
    const at = this.x.check_jump_target(n, offset);
    if (at === -1) return null;
    return { jump: this.result(this.x.check_result_size()), at: at === -2 ? "missing" : at === -3 ? "computed" : at };
  }

  // The diagnostics of a program file's bytes: { severity, offset, code,
  // line, message, text, fixes } each, text as tessel-run --check writes it
  // for the file name given, fixes the edits that mend it ({ offset, length,
  // text }: the bytes [offset, offset + length) of the loaded text become
  // text), empty where its advice is no one edit.
  run(bytes, name = "program.bas") {
    const { n, nameLength } = this.write(bytes, name);
    const text = this.result(this.x.check_run(n, nameLength));
    return text
      .split("\x1e")
      .filter((r) => r.length > 0)
      .map((r) => {
        const [severity, offset, code, line, message, formatted, fixes] = r.split("\x1f");
        return {
          severity,
          offset: Number(offset),
          code: Number(code),
          line: Number(line),
          message,
          text: formatted,
          fixes: fixes.split("\x1d").filter((f) => f.length > 0).map((f) => {
            const [at, length] = f.split(",", 2);
            return { offset: Number(at), length: Number(length), text: f.slice(at.length + length.length + 2) };
          }),
        };
      });
  }

  // A firmware image (the bytes of a .hex or .bin file) with the program
  // file's bytes in its slot, as tessel-bake --image writes it: the new
  // image's bytes, or an Error saying why not (what the build or the loader
  // refuses, or what is wrong with the image).
  bake(bytes, format, imageBytes) {
    const { n } = this.write(bytes);
    const at = this.x.check_image(imageBytes.length);
    new Uint8Array(this.x.memory.buffer).set(imageBytes, at);
    const status = this.x.check_bake(n, { hex: 1, bin: 2, elf: 3 }[format]);
    const out = new Uint8Array(this.x.memory.buffer, this.x.check_result(), this.x.check_result_size()).slice();
    if (status !== 0) throw new Error(decoder.decode(out));
    return out;
  }

  // The most bytes a program text holds.
  textMax() {
    return this.x.check_text_max();
  }

  // tessel-run's report of a run that failed, from what the run knows of
  // it (Tessel.outcome's { status, line, offset, gosubDepth, forDepth }):
  // { text, offset }, offset where the report's spot stands in the loaded
  // text. A promise, as report.wasm has it; where that cannot be had (a
  // first failure offline), the code and the line, and why no more, with
  // offset -1.
  async describe(bytes, { status, line, offset, gosubDepth, forDepth }) {
    let x;
    try {
      x = await this.later();
    } catch (e) {
      return { text: `error ${status} in line ${line} (its full report is not at hand: ${e.message})`, offset: -1 };
    }
    const { n } = this.write(bytes, "", x);
    const at = x.check_describe(n, status, line, offset, gosubDepth, forDepth);
    return { text: this.result(x.check_result_size(), x), offset: at };
  }
}
