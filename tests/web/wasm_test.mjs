// The page's interpreter (the .wasm of make web, driven by web/tessel.js)
// against the host runner: the same serial bytes, exit status and report for
// the examples, the test programs, the fuzz inputs and a few hundred random
// programs; the page's firmware patching against tessel-bake --image, and its
// Format against tessel-renumber.
//
// Run by CTest in the web build: WEB_DIR (the built page), TESSEL_RUN,
// TESSEL_BAKE and TESSEL_RENUMBER (the host build's tools), SOURCE_DIR, FIRMWARE (the image
// without its extension, when the firmware build has made one).
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, readdirSync, writeFileSync, existsSync, statSync } from "node:fs";
import { join, resolve } from "node:path";
import { pathToFileURL } from "node:url";
import { tmpdir } from "node:os";

const WEB = resolve(process.env.WEB_DIR);
const SOURCE = process.env.SOURCE_DIR;
// The page's modules from its sources (the page ships them bundled).
const { instantiate, runLines, runProgram } = await import(pathToFileURL(join(SOURCE, "web", "tessel.js")).href);
const { instantiateCheck } = await import(pathToFileURL(join(SOURCE, "web", "check.js")).href);
// The modules carry their content's hash in their names: assets.json maps them.
const asset = (name) => join(WEB, JSON.parse(readFileSync(join(WEB, "assets.json"), "utf8"))[name]);
const tessel = await instantiate(readFileSync(asset("tessel.wasm")));
// The report module, which the page fetches at the first failure or Format.
const check = await instantiateCheck(readFileSync(asset("check.wasm")), async () => readFileSync(asset("report.wasm")));
// The page's baking module, which it fetches at the first download.
const baking = await instantiateCheck(readFileSync(asset("bake.wasm")));
const work = mkdtempSync(join(tmpdir(), "tessel-web-"));
const MAX_LINES = 3000;

function host(bytes) {
  const path = join(work, "p.bas");
  writeFileSync(path, bytes);
  const r = spawnSync(process.env.TESSEL_RUN, ["--max-lines", String(MAX_LINES), path], { maxBuffer: 1 << 26 });
  // The report after the tool's name, the file's and the spot (which the
  // page shows in its editor instead).
  const report = r.stderr.toString("latin1").replace(`tessel-run: ${path}`, "").replace(/^(:\d+:\d+)?: /, "").replace(/\n$/, "");
  return { output: new Uint8Array(r.stdout), status: r.status, message: report };
}

async function same(bytes, what) {
  const web = await runProgram(tessel, new Uint8Array(bytes), MAX_LINES, check);
  const h = host(bytes);
  assert.equal(web.status, h.status, `${what}: status`);
  assert.deepEqual(Buffer.from(web.output), Buffer.from(h.output), `${what}: output`);
  assert.equal(web.message, h.message, `${what}: report`);
}

// The page's check against tessel-run --check: the same diagnostics, word
// for word.
function sameCheck(bytes, what) {
  const path = join(work, "c.bas");
  writeFileSync(path, bytes);
  const r = spawnSync(process.env.TESSEL_RUN, ["--check", path]);
  if (r.status > 6) return;  // refused by the loader: the page asks the check nothing then
  const lines = r.stderr.toString("latin1").split("\n");
  const expected = lines.slice(0, lines.length > 1 ? -2 : 0).map((l) => l + "\n").join("");
  const found = check.run(new Uint8Array(bytes), path);
  assert.equal(Buffer.from(found.map((d) => d.text).join(""), "utf8").toString("latin1"), expected, what);
  const status = found.some((d) => d.severity === "error" && d.code === 1) ? 1
    : (found.find((d) => d.severity === "error")?.code ?? 0);
  assert.equal(status, r.status, `${what}: status`);
  // The fix-its, as tessel-run --check --fixits writes them.
  if (!found.some((d) => d.fixes.length > 0)) return;
  const loaded = check.load(new Uint8Array(bytes)).text;
  const spot = (offset) => {
    const start = offset === 0 ? 0 : loaded.lastIndexOf(10, offset - 1) + 1;
    return `${loaded.subarray(0, start).filter((b) => b === 10).length + 1}:${offset - start + 1}`;
  };
  const fixits = found.flatMap((d) => d.fixes.map((f) => `fix-it:"${path}":{${spot(f.offset)}-${spot(f.offset + f.length)}}:"${f.text}"`));
  const withFixits = spawnSync(process.env.TESSEL_RUN, ["--check", "--fixits", path]);
  assert.deepEqual(fixits, withFixits.stderr.toString("latin1").split("\n").filter((l) => l.startsWith("fix-it:")), `${what}: fix-its`);
}

function files(dir, suffix) {
  if (!existsSync(dir)) return [];
  return readdirSync(dir)
    .filter((f) => !suffix || f.endsWith(suffix))
    .map((f) => join(dir, f))
    .filter((f) => statSync(f).isFile());
}

test("the shipped programs run as on the host", async () => {
  const programs = [
    ...files(join(SOURCE, "examples"), ".bas"),
    ...files(join(SOURCE, "bench"), ".bas"),
    ...files(join(SOURCE, "tests", "e2e", "programs"), ".bas"),
    join(SOURCE, "qx_lib", "builtin.bas"),
  ];
  assert.ok(programs.length > 20);
  for (const p of programs) {
    await same(readFileSync(p), p);
    sameCheck(readFileSync(p), p);
  }
});

test("the fuzz inputs run as on the host", async () => {
  const inputs = [
    ...files(join(SOURCE, "fuzz", "seeds", "program")),
    ...files(join(SOURCE, "fuzz", "regressions", "program")),
    ...files(join(SOURCE, "fuzz", "regressions", "check")),
  ];
  assert.ok(inputs.length > 10);
  for (const p of inputs) {
    await same(readFileSync(p), p);
    sameCheck(readFileSync(p), p);
  }
});

test("the loader's refusals are the host's", async () => {
  await same(Buffer.from("10 print 1\n20 a\0 = 1\n"), "NUL");
  await same(Buffer.from("10 \x01print 1\n"), "0x01");
  await same(Buffer.from("10 rem " + "y".repeat(1093) + "\n"), "too large");
  await same(Buffer.from("10 rem " + "z".repeat(1013) + "\r\n"), "CR LF counts after the carriage returns go");
  await same(Buffer.alloc(5000, 0x41), "far too large");
});

// Random programs of almost-right lines, as the check's agreement test makes them.
function randomPrograms(count, seed) {
  let state = seed >>> 0;
  const next = () => (state = (Math.imul(state, 1664525) + 1013904223) >>> 0);
  const pick = (a) => a[next() % a.length];
  const num = (d) =>
    d > 2 ? pick(["a", "b", "7", "0x1f"]) : pick(["a", "3", `(${num(d + 1)})`, `${num(d + 1)} ${pick(["+", "-", "*", "/", "%", "&", "|", "^"])} ${num(d + 1)}`, `abs(${num(d + 1)})`, `-${num(d + 1)}`]);
  const str = (d) => (d > 2 ? pick(['"s"', "a$"]) : pick(['"s"', "b$", `${str(d + 1)} + ${str(d + 1)}`, `right$(${str(d + 1)}, ${num(d + 1)})`]));
  const statement = (targets, d) =>
    pick([
      `a = ${num(0)}`,
      `a$ = ${str(0)}`,
      `print ${pick(["", '"x"', "a; b", "a, b", `${num(0)}`, `${str(0)}`, "1 2"])}`,
      `for i = ${num(1)} to ${num(1)}`,
      "next i",
      `goto ${pick(targets)}`,
      `gosub ${pick(targets)}`,
      "return",
      "end",
      "rem x",
      ...(d < 2 ? [`if ${num(1)} ${pick(["<", ">", "="])} ${num(1)} then ${statement(targets, d + 1)}`,
        `if ${str(1)} = ${str(1)} then ${statement(targets, d + 1)} else ${statement(targets, d + 1)}`] : []),
    ]);
  const out = [];
  for (let p = 0; p < count; ++p) {
    const n = 1 + (next() % 8);
    const targets = Array.from({ length: n }, (_, i) => String((i + 1) * 10)).concat(["99"]);
    let text = "";
    for (let i = 0; i < n; ++i) {
      let s = statement(targets, 0);
      if (next() % 4 === 0) s = s.slice(0, next() % (s.length + 1));
      if (next() % 7 === 0) s += " " + pick(["+", "<", "then", "else", ")", "(", ",", "a", "7", "to"]);
      text += `${(i + 1) * 10} ${s}` + (i + 1 < n || next() % 10 !== 0 ? "\n" : "");
    }
    out.push(text);
  }
  return out;
}

test("random programs run as on the host", async () => {
  const programs = randomPrograms(400, 20261224);
  for (const [i, p] of programs.entries()) {
    await same(Buffer.from(p, "latin1"), `random ${i}:\n${p}`);
    sameCheck(Buffer.from(p, "latin1"), `random ${i}:\n${p}`);
  }
});

// The spot and the reason of a failed run's report come from the page's own
// run, as tessel-run's come from its: the same FILE:ROW:COL and words.
test("a failed run's report names the spot where the page's run recorded its error", async () => {
  const cases = [
    "10 if 0 then prnt 1\n\n20 end\n",
    '10 gosub 30\n20 print "x"\n0 return\n30 return\n',
    "10 gosub 30\n20 if 0 then print 1 + else return\n30 return\n",
    "10 if 1 then gosub 10\n",
    "10 for a = 1 to 2\n20 for b = 1 to 2\n30 for c = 1 to 2\n40 for d = 1 to 2\n50 for e = 1 to 2\n60 end\n",
    '10 a$ = right$("abc" 0)\n',
    "10 print 1 +",
    "10 goto 30\n30 print 1\n30 end\n",
  ];
  for (const program of cases) {
    const path = join(work, "p.bas");
    writeFileSync(path, program);
    const r = spawnSync(process.env.TESSEL_RUN, [path]);
    const [, row, column, report] = r.stderr.toString("latin1").match(/^tessel-run: .*?:(\d+):(\d+): (.*)\n$/);
    const bytes = Buffer.from(program, "latin1");
    const loaded = check.load(bytes);
    tessel.load(loaded.text);
    const end = await runLines(tessel, { maxLines: MAX_LINES, step: 1000, onOutput: () => {} });
    const web = await check.describe(bytes, end);
    assert.equal(end.status, r.status, program);
    assert.equal(web.text, report, program);
    const before = program.slice(0, web.offset);
    assert.deepEqual([before.split("\n").length, web.offset - before.lastIndexOf("\n")], [Number(row), Number(column)],
      program);
  }
});

test("a firmware image with the program in it is the one tessel-bake --image writes", { skip: !process.env.FIRMWARE }, () => {
  for (const name of ["strings.bas", "counting.bas"]) {
    const program = join(SOURCE, "examples", name);
    for (const ext of [".bin", ".hex"]) {
      const image = process.env.FIRMWARE + ext;
      const out = join(work, "out" + ext);
      execFileSync(process.env.TESSEL_BAKE, ["--image", image, program, "-o", out]);
      const patched = baking.bake(new Uint8Array(readFileSync(program)), ext.slice(1), new Uint8Array(readFileSync(image)));
      assert.deepEqual(Buffer.from(patched), readFileSync(out), `${name} ${ext}`);
    }
  }
});

test("the page bakes nothing the build refuses, and says why as tessel-bake does", { skip: !process.env.FIRMWARE }, () => {
  const image = new Uint8Array(readFileSync(process.env.FIRMWARE + ".bin"));
  const cases = [
    ["10 goto 50\n20 end\n", 1, /: the build refuses this program: line 10: GOTO 50: no line 50$/],
    ["10 print 1 +\n20 print 2 +\n", 2, /: the build refuses this program: line 10: .* \(and 1 more\)$/],
    ["10 print 1\n", 16, /: the page's firmware image does not begin with this firmware's vector table/, image.slice(0, 0x8000).fill(0, 0, 8)],
    ["10 print 1\n", 16, /: the page's firmware image has no program slot/, image.slice(0, 1000)],
  ];
  for (const [text, status, message, img] of cases) {
    const path = join(work, "refused.bas");
    writeFileSync(path, text);
    const baked = spawnSync(process.env.TESSEL_BAKE, ["--image", process.env.FIRMWARE + ".bin", path, "-o", join(work, "x.bin")]);
    if (!img) assert.equal(baked.status, status, text);
    assert.throws(() => baking.bake(Buffer.from(text), "bin", img ?? image), message, text);
  }
});

// Format: tessel-renumber's own code with its defaults, the same text for a
// program it takes and the same status and words for one it refuses.
test("the page's Format is tessel-renumber's, its refusals included", async () => {
  const programs = [
    "5 print 1\n7 gosub 30\n8 goto 5\n30 print 2\n35 return\n",
    "10 print 1\n20 end\n",
    "1 if 1 then goto 3 else gosub 2\n2 return\n3 end\n",
    "1 a = 1\n\n2 print a\n",
    "3 print 1\n3 print 2\n4 goto 3\n",
    "9 rem goto 1\n10 print \"goto 1\"\n",
    "10 print 1\n20 goto 10",
    "10 print \"\u00e9t\u00e9\"\n5 goto 10\n",
    "1 print 1\r\n2 goto 1\r\n",
    "",
    // Refused: the check's error, jumps it cannot follow, line 0, a jump to
    // no line, a text that would outgrow the buffer, a lone CR, a byte and
    // a size the loader refuses.
    "10 print 1 +\n",
    "10 goto a\n",
    "10 goto 20 + 1\n20 end\n",
    "0 print 1\n",
    "10 goto 30\n",
    "1 a=1\n".repeat(170),
    "5 print 1\r6 end\n",
    "5 print 1\u0001\n",
    "10 print 1\n".repeat(100),
  ];
  for (const program of programs) {
    const path = join(work, "program.bas");
    const bytes = Buffer.from(program, "utf8");
    writeFileSync(path, bytes);
    const r = spawnSync(process.env.TESSEL_RENUMBER, ["program.bas"], { cwd: work });
    const web = await check.renumber(new Uint8Array(bytes), "program.bas");
    assert.equal(web.status, r.status, program);
    if (r.status === 0) {
      // The tool keeps each CR LF of the file; the page's text has none.
      assert.equal(web.text, r.stdout.toString("utf8").replaceAll("\r\n", "\n"), program);
    } else {
      assert.equal(web.message, r.stderr.toString("utf8").trimEnd(), program);
    }
  }
});

// Going to a jump's line: the line a GOTO or GOSUB names, from its word or
// its number, as the check's model of the program reads the jumps (none in a
// string or a remark).
test("a jump's line is found from its word or its target, and none where no jump stands", () => {
  const program = '10 gosub 40\n20 if 1 then goto 10 else goto 99\n30 print "goto 20": rem goto 20\n40 goto a\n50 return\n';
  const bytes = Buffer.from(program);
  const at = (text, from = 0) => program.indexOf(text, from);
  const cases = [
    [at("gosub"), { jump: "GOSUB 40", at: at("40 goto") }],
    [at("40"), { jump: "GOSUB 40", at: at("40 goto") }],
    [at("40") + 2, { jump: "GOSUB 40", at: at("40 goto") }],
    [at("goto 10") + 6, { jump: "GOTO 10", at: 0 }],
    [at("goto 99") + 5, { jump: "GOTO 99", at: "missing" }],
    [at("goto a") + 5, { jump: "GOTO", at: "computed" }],
    [at('"goto 20"') + 7, null],
    [at("rem goto 20") + 9, null],
    [at("print 1"), null],
    [0, null],
  ];
  for (const [offset, expected] of cases) assert.deepEqual(check.jumpTarget(bytes, offset), expected, `at ${offset}`);
});

// ---- The debugger's core in the page's module ----------------------------------------

// The lines a run executes, as tessel-run --trace writes them, with the
// GOSUB depth before each (a line that is a GOSUB or a RETURN, the only
// kinds these programs have, moves it).
function traced(text) {
  const path = join(work, "t.bas");
  writeFileSync(path, text);
  const r = spawnSync(process.env.TESSEL_RUN, ["--trace", "--max-lines", String(MAX_LINES), path]);
  const lines = r.stderr.toString("latin1").split("\n").filter((l) => /^\d+$/.test(l)).map(Number);
  const statement = new Map(text.split("\n").map((row) => row.match(/^(\d+)\s+(\w*)/)).filter(Boolean)
    .map((m) => [Number(m[1]), m[2].toLowerCase()]));
  const depths = [];
  let depth = 0;
  for (const line of lines) {
    depths.push(depth);
    depth += statement.get(line) === "gosub" ? 1 : statement.get(line) === "return" ? -1 : 0;
  }
  return { lines, depths, status: r.status };
}

// Where the trace says a resume from trace index at, in mode, stops next:
// the index of the line it stands before, or the trace's length for the end.
function expectedStop({ lines, depths }, at, mode, breakpoints) {
  for (let j = at + 1; j < lines.length; ++j) {
    if (mode === "step" || breakpoints.includes(lines[j])) return j;
    if (mode === "over" && depths[j] <= depths[at]) return j;
    if (mode === "out" && depths[j] < depths[at]) return j;
  }
  return lines.length;
}

const debugPrograms = {
  "GOSUB in GOSUB": "10 a = 1\n20 gosub 100\n30 a = a + 1\n40 end\n100 b = b + 1\n110 gosub 200\n120 return\n200 c = c + 1\n210 return\n",
  "nested FOR": "10 for i = 1 to 2\n20 for j = 1 to 3\n30 s = s + j\n40 next j\n50 next i\n60 print s\n",
  "IF and ELSE": "10 for i = 1 to 4\n20 if i > 2 then print \"big\" else print \"small\"\n30 next i\n",
  "a failing line": "10 a = 5\n20 gosub 100\n30 end\n100 print a / 0\n110 return\n",
};
for (const name of ["subroutines.bas", "counting.bas", "strings.bas"])
  debugPrograms[name] = readFileSync(join(SOURCE, "examples", name), "latin1");

// Drives the page's module as the worker does: the stops of a session of
// resumes in the modes given, cycled, with these breakpoints.
function session(text, modes, breakpoints) {
  tessel.load(check.load(Buffer.from(text, "latin1")).text);
  tessel.setBreakpoints(breakpoints);
  assert.equal(tessel.start(MAX_LINES), 0);
  const stops = [{ line: tessel.nextLine(), state: tessel.state() }];
  for (let i = 0; !tessel.over(); ++i) {
    tessel.begin(modes[i % modes.length]);
    let why;
    do why = tessel.resume(7);
    while (why === "running");
    tessel.takeOutput();
    stops.push({ why, line: tessel.nextLine(), lines: tessel.linesRun(), state: tessel.state() });
    assert.ok(stops.length < MAX_LINES, "the session ends");
  }
  return stops;
}

test("the page's debugger stops where tessel-run --trace says: breakpoints, step, over, out", () => {
  for (const [name, text] of Object.entries(debugPrograms)) {
    const trace = traced(text);
    const numbers = [...new Set(trace.lines)];
    const breakpointSets = [[], [numbers[1]], numbers.filter((_, i) => i % 3 === 2)].filter((b) => !b.includes(undefined));
    for (const modes of [["step"], ["over"], ["out"], ["run"], ["over", "step", "out"], ["step", "step", "out"]]) {
      for (const breakpoints of breakpointSets) {
        const what = `${name}: ${modes} with breakpoints ${breakpoints}`;
        const stops = session(text, modes, breakpoints);
        let at = 0;
        for (let i = 1; i < stops.length; ++i) {
          const next = expectedStop(trace, at, modes[(i - 1) % modes.length], breakpoints);
          if (next === trace.lines.length) {
            assert.equal(i, stops.length - 1, `${what}: the run goes on past the trace`);
            assert.ok(["ended", "exception"].includes(stops[i].why), `${what}: ${stops[i].why}`);
            break;
          }
          assert.equal(stops[i].lines, next, `${what}: stop ${i} after ${next} lines`);
          assert.equal(stops[i].line, trace.lines[next], `${what}: stop ${i}`);
          // A step is a step, on a breakpoint's line too.
          const mode = modes[(i - 1) % modes.length];
          assert.equal(stops[i].why, mode !== "step" && breakpoints.includes(trace.lines[next]) ? "breakpoint" : "step", what);
          // Each GOSUB held was made by the line that raised the depth.
          const callers = [];
          for (let j = 0; j < next; ++j) if (trace.depths[j + 1] > trace.depths[j]) callers[trace.depths[j]] = trace.lines[j];
          assert.deepEqual(stops[i].state.callers, callers.slice(0, trace.depths[next]), `${what}: the GOSUBs' lines`);
          at = next;
        }
      }
    }
  }
});

test("the page's debugger: pause, the line bound, a failed pre-pass, and more breakpoints than lines", () => {
  const text = "10 a = a + 1\n20 goto 10\n";
  tessel.load(check.load(Buffer.from(text)).text);
  tessel.setBreakpoints([]);
  assert.equal(tessel.start(1001), 0);
  tessel.begin("run");
  assert.equal(tessel.resume(100), "running");
  assert.equal(tessel.linesRun(), 100);
  tessel.pause();
  assert.equal(tessel.resume(100), "pause");
  assert.equal(tessel.linesRun(), 100);
  assert.equal(tessel.state().numbers[0], 50);
  tessel.begin("run");
  while (tessel.resume(300) === "running");
  assert.equal(tessel.lastStop(), "line limit");
  assert.equal(tessel.linesRun(), 1001);
  assert.ok(tessel.over());
  // A bound past what 32 bits hold is kept, not wrapped.
  assert.equal(tessel.start(2 ** 40), 0);
  tessel.begin("run");
  assert.equal(tessel.resume(10), "running");
  // A pre-pass the interpreter refuses: the run is over before it starts.
  tessel.load(check.load(Buffer.from("10 goto 99\n")).text);
  assert.notEqual(tessel.start(10), 0);
  assert.ok(tessel.over());
  assert.equal(tessel.lastStop(), "exception");
  // More breakpoints than the core holds: the rest are dropped, no write past its buffer.
  tessel.load(check.load(Buffer.from("10 a = 1\n20 a = 2\n")).text);
  tessel.setBreakpoints(Array.from({ length: 5000 }, (_, i) => (i === 0 ? 20 : 30000 + i)));
  assert.equal(tessel.start(10), 0);
  tessel.begin("run");
  assert.equal(tessel.resume(10), "breakpoint");
  assert.equal(tessel.nextLine(), 20);
  // A breakpoint on the first line is asked for before the first resume,
  // and only then.
  tessel.setBreakpoints([10]);
  assert.equal(tessel.start(10), 0);
  assert.equal(tessel.firstStop(), "breakpoint");
  tessel.begin("run");
  assert.equal(tessel.resume(1), "running");
  assert.equal(tessel.firstStop(), "running");
  tessel.setBreakpoints([20]);
  assert.equal(tessel.start(10), 0);
  assert.equal(tessel.firstStop(), "running");
});
