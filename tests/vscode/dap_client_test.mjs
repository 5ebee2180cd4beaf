// tessel-dap driven by VS Code's own test client (@vscode/debugadapter-testsupport),
// the same sessions on each target: a breakpoint on a GOSUB's target, the two
// frames, the variables, step over a GOSUB, step out, continue to the end;
// the output held to tessel-run's standard output and the exit status to its
// status; and requests out of their order, each refused with the session
// going on. Run by CTest with SOURCE_DIR and HOST_BUILD (build/host) set.
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import fs from "node:fs";
import { createRequire } from "node:module";
import os from "node:os";
import path from "node:path";
import { createInterface } from "node:readline";
import { after, describe, test } from "node:test";

const SOURCE_DIR = process.env.SOURCE_DIR;
const HOST_BUILD = process.env.HOST_BUILD;
const TESSEL_DAP = path.join(HOST_BUILD, "tessel-dap");
const TESSEL_RUN = path.join(HOST_BUILD, "tessel-run");
const require = createRequire(path.join(SOURCE_DIR, "editors", "vscode", "package.json"));
const { DebugClient } = require("@vscode/debugadapter-testsupport");

// Each target's launch arguments besides the program. The sessions run on
// every target of the table, or on those TESSEL_DAP_TARGETS names (a comma
// list).
// The emulator's sessions need the firmware build's image (make test builds
// it before this preset); without one they are not run, and say so.
const LAUNCH = {
  host: { target: "host" },
  ...(fs.existsSync(`${process.env.FIRMWARE}.elf`) ? { emulator: { target: "emulator" } } : {}),
};
if (!LAUNCH.emulator) console.log(`# no ${process.env.FIRMWARE}.elf: the emulator's sessions are not run`);
const TARGETS = process.env.TESSEL_DAP_TARGETS ? process.env.TESSEL_DAP_TARGETS.split(",") : Object.keys(LAUNCH);

// A bound only a fault reaches: the client's own default, 5 s, is a guess at
// the machine's speed.
const BOUND = 600000;

const folder = fs.mkdtempSync(path.join(os.tmpdir(), "tessel-dap-client-"));
after(() => fs.rmSync(folder, { recursive: true, force: true }));

function programFile(name, text) {
  const file = path.join(folder, name);
  fs.writeFileSync(file, text);
  return file;
}

// Line 100 is the target of line 30's GOSUB; it calls line 200 in turn.
const GOSUBS = programFile(
  "gosubs.bas",
  [
    '10 a$ = "go"',
    "20 n = 5",
    "30 gosub 100",
    '40 print "back"; n',
    "50 end",
    "100 n = n * 2",
    "110 gosub 200",
    '120 print "mid"',
    "130 return",
    '200 print "deep"',
    "210 return",
    "",
  ].join("\n"),
);
const ROW = { 10: 1, 30: 3, 40: 4, 100: 6, 110: 7, 120: 8 };
// Output, then an error: a RETURN with no GOSUB.
const FAILS = programFile("fails.bas", '10 print "before"\n20 return\n30 print "after"\n');
// Line 10's GOSUB never returns: a step over it is running until it is ended.
const LONG = programFile("long.bas", "10 gosub 100\n20 end\n100 goto 100\n");

function tesselRun(program) {
  const run = spawnSync(TESSEL_RUN, [program], { timeout: BOUND });
  return { output: run.stdout.toString("utf8").replaceAll("\r\n", "\n"), status: run.status };
}

// A client on a new adapter, with every output event it receives kept.
async function client() {
  // The client starts its runtime with one argument, the "executable":
  // env runs tessel-dap, which takes none.
  const dc = new DebugClient("/usr/bin/env", TESSEL_DAP, "tessel", { stdio: ["pipe", "pipe", "pipe"] });
  dc.defaultTimeout = BOUND;
  dc.outputs = [];
  dc.on("output", (e) => dc.outputs.push(e.body));
  await dc.start();
  return dc;
}

function stdout(dc) {
  return dc.outputs
    .filter((o) => o.category === "stdout")
    .map((o) => o.output)
    .join("");
}

// Once the program's output so far is at least as long as the text: the
// bytes of a stop may come after the stop itself from a target that reads
// them off a serial line.
function outputOf(dc, text) {
  return new Promise((resolve) => {
    const look = () => {
      if (stdout(dc).length < text.length) return;
      dc.off("output", look);
      resolve(stdout(dc));
    };
    dc.on("output", look);
    look();
  });
}

// initialize, launch, the breakpoints, configurationDone: the breakpoints'
// answer.
async function launch(dc, target, program, rows, more = {}) {
  const initialized = dc.waitForEvent("initialized");
  await dc.launch({ program, ...LAUNCH[target], ...more });
  await initialized;
  const placed = await dc.setBreakpointsRequest({
    source: { path: program },
    breakpoints: rows.map((line) => ({ line })),
  });
  await dc.configurationDoneRequest();
  return placed.body.breakpoints;
}

// A request whose answer makes the client stop: where it stopped, and why.
async function stopsAfter(dc, request) {
  const stopped = dc.waitForEvent("stopped");
  await request();
  const { body } = await stopped;
  const frames = (await dc.stackTraceRequest({ threadId: body.threadId })).body.stackFrames;
  return { reason: body.reason, frames };
}

async function values(dc, frames, scopeName) {
  const scopes = (await dc.scopesRequest({ frameId: frames[0].id })).body.scopes;
  const scope = scopes.find((s) => s.name === scopeName);
  assert.ok(scope, `no scope ${scopeName}`);
  const vars = (await dc.variablesRequest({ variablesReference: scope.variablesReference })).body.variables;
  return Object.fromEntries(vars.map((v) => [v.name, v.value]));
}

async function refused(promise, said) {
  await assert.rejects(promise, (e) => {
    assert.match(e.message, said);
    return true;
  });
}

for (const target of TARGETS) {
  describe(`on the ${target}`, () => {
    test("a breakpoint on a GOSUB's target, its frames and variables, over, out, to the end", async () => {
      assert.ok(LAUNCH[target], `no launch arguments for the target ${target}`);
      const dc = await client();
      try {
        const stop = dc.waitForEvent("stopped");
        const placed = await launch(dc, target, GOSUBS, [ROW[100]]);
        assert.deepEqual(placed.map((b) => [b.verified, b.line]), [[true, ROW[100]]]);
        const { body } = await stop;
        assert.equal(body.reason, "breakpoint");
        let frames = (await dc.stackTraceRequest({ threadId: body.threadId })).body.stackFrames;
        assert.deepEqual(
          frames.map((f) => [f.name, f.line, f.source.path]),
          [
            ["line 100", ROW[100], GOSUBS],
            ["GOSUB in line 30", ROW[30], GOSUBS],
          ],
        );
        const numbers = await values(dc, frames, "Numbers");
        assert.deepEqual([numbers.n, numbers.a], ["5", "0"]);
        assert.equal((await values(dc, frames, "Strings"))["a$"], '"go"');
        assert.deepEqual(await values(dc, frames, "GOSUB stack"), { 1: "GOSUB in line 30, returns to line 40" });
        assert.equal((await dc.evaluateRequest({ expression: "n", frameId: frames[0].id })).body.result, "5");

        // Line 100 runs; line 110's GOSUB runs whole, its output with it.
        ({ frames } = await stopsAfter(dc, () => dc.nextRequest({ threadId: 1 })));
        assert.equal(frames[0].line, ROW[110]);
        let stopped = await stopsAfter(dc, () => dc.nextRequest({ threadId: 1 }));
        assert.deepEqual([stopped.reason, stopped.frames[0].line, stopped.frames.length], ["step", ROW[120], 2]);
        assert.equal(await outputOf(dc, "deep\n"), "deep\n");
        assert.equal((await values(dc, stopped.frames, "Numbers")).n, "10");
        // Out of line 30's GOSUB, to the line after it.
        stopped = await stopsAfter(dc, () => dc.stepOutRequest({ threadId: 1 }));
        assert.deepEqual([stopped.reason, stopped.frames.map((f) => f.line)], ["step", [ROW[40]]]);

        const exited = dc.waitForEvent("exited");
        const terminated = dc.waitForEvent("terminated");
        await dc.continueRequest({ threadId: 1 });
        const run = tesselRun(GOSUBS);
        assert.equal((await exited).body.exitCode, run.status);
        await terminated;
        assert.equal(stdout(dc), run.output);
      } finally {
        await dc.stop();
      }
    });

    test("a failing line stops with its error; the exit status and output are tessel-run's", async () => {
      const dc = await client();
      try {
        const stop = dc.waitForEvent("stopped");
        await launch(dc, target, FAILS, []);
        const { body } = await stop;
        assert.equal(body.reason, "exception");
        const exited = dc.waitForEvent("exited");
        const terminated = dc.waitForEvent("terminated");
        await dc.continueRequest({ threadId: 1 });
        const run = tesselRun(FAILS);
        assert.notEqual(run.status, 0);
        assert.equal((await exited).body.exitCode, run.status);
        await terminated;
        assert.equal(stdout(dc), run.output);
      } finally {
        await dc.stop();
      }
    });

    test("requests out of their order are refused and the session goes on", async () => {
      const dc = await client();
      try {
        await dc.initializeRequest();
        // Before launch: nothing runs, so no frames and no step.
        await refused(dc.stackTraceRequest({ threadId: 1 }), /before the program is launched/);
        await refused(dc.nextRequest({ threadId: 1 }), /before the program is launched/);
        // Breakpoints in a file that is not there, then the session runs.
        const stop = dc.waitForEvent("stopped");
        const initialized = dc.waitForEvent("initialized");
        await dc.launchRequest({ program: LONG, ...LAUNCH[target], stopOnEntry: true });
        await initialized;
        const missing = await dc.setBreakpointsRequest({
          source: { path: path.join(folder, "none.bas") },
          breakpoints: [{ line: 1 }],
        });
        assert.equal(missing.body.breakpoints.length, 1);
        assert.equal(missing.body.breakpoints[0].verified, false);
        assert.ok(missing.body.breakpoints[0].message);
        await dc.configurationDoneRequest();
        assert.equal((await stop).body.reason, "entry");
        // A step while the program runs is refused; pause stops it.
        await dc.continueRequest({ threadId: 1 });
        await refused(dc.nextRequest({ threadId: 1 }), /pause it first/);
        const paused = await stopsAfter(dc, () => dc.pauseRequest({ threadId: 1 }));
        assert.equal(paused.reason, "pause");
        assert.equal((await dc.threadsRequest()).body.threads.length, 1);
      } finally {
        await dc.stop();
      }
    });

    test("a disconnect during a step over a long GOSUB ends the session", async () => {
      const dc = await client();
      try {
        const stop = dc.waitForEvent("stopped");
        await launch(dc, target, LONG, [], { stopOnEntry: true });
        assert.equal((await stop).body.reason, "entry");
        const ended = new Promise((resolve) => dc._adapterProcess.on("exit", (code) => resolve(code)));
        await dc.nextRequest({ threadId: 1 });
        await dc.disconnectRequest({});
        assert.equal(await ended, 0);
      } finally {
        dc.stopAdapter();
      }
    });
  });
}

// ---- The board target, against the emulator's gdb stub standing for a board's

// The program runs on the "board" before the session attaches: its GOSUBs
// print a count.
const ENDLESS = programFile("endless.bas", "10 n = n + 1\n20 gosub 100\n30 goto 10\n100 print n\n110 return\n");

// A board running image: { port, ask(line) -> its answer, close() }.
async function emulatedBoard(image) {
  const board = spawn("python3", [path.join(SOURCE_DIR, "tests", "vscode", "emulated_board.py"), image], {
    stdio: ["pipe", "pipe", "inherit"],
  });
  const lines = createInterface({ input: board.stdout })[Symbol.asyncIterator]();
  const next = async () => (await lines.next()).value;
  const port = Number(await next());
  assert.equal(await next(), "running");
  return {
    port,
    ask: async (line) => {
      board.stdin.write(`${line}\n`);
      return next();
    },
    close: () => {
      board.stdin.end();
      return new Promise((resolve) => (board.exitCode !== null ? resolve() : board.on("exit", resolve)));
    },
  };
}

describe("on a board (the emulator's gdb stub)", { skip: !LAUNCH.emulator && "no firmware image" }, () => {
  test("attach to the running image, a breakpoint, its frames, out, on, and the board runs on after", async () => {
    const image = path.join(folder, "endless.elf");
    const baked = spawnSync(path.join(HOST_BUILD, "tessel-bake"), ["--image", `${process.env.FIRMWARE}.elf`, ENDLESS, "-o", image]);
    assert.equal(baked.status, 0, baked.stderr.toString());
    const board = await emulatedBoard(image);
    const dc = await client();
    try {
      const stop = dc.waitForEvent("stopped");
      const remote = { target: "board", remote: `127.0.0.1:${board.port}`, image };
      const placed = await launch(dc, "host", ENDLESS, [4], remote);
      assert.deepEqual(placed.map((b) => [b.verified, b.line]), [[true, 4]]);
      const { body } = await stop;
      assert.equal(body.reason, "breakpoint");
      const frames = (await dc.stackTraceRequest({ threadId: body.threadId })).body.stackFrames;
      assert.deepEqual(frames.map((f) => f.name), ["line 100", "GOSUB in line 20"]);
      const count = Number((await values(dc, frames, "Numbers")).n);
      assert.ok(count > 3, `n is ${count}`);
      const out = await stopsAfter(dc, () => dc.stepOutRequest({ threadId: 1 }));
      assert.deepEqual([out.reason, out.frames.map((f) => [f.name, f.line])], ["step", [["line 30", 3]]]);
      const again = await stopsAfter(dc, () => dc.continueRequest({ threadId: 1 }));
      assert.equal(again.reason, "breakpoint");
      assert.equal(Number((await values(dc, again.frames, "Numbers")).n), count + 1);
      assert.ok(dc.outputs.some((o) => o.category === "console" && /does not pass through/.test(o.output)));
      // Let go, the board prints on past the count it was held at.
      const held = await board.ask("lines");
      const ended = new Promise((resolve) => dc._adapterProcess.on("exit", (code) => resolve(code)));
      await dc.disconnectRequest({});
      assert.equal(await ended, 0);
      assert.equal(await board.ask(`past ${held}`), "yes");
    } finally {
      dc.stopAdapter();
      await board.close();
    }
  });
});
