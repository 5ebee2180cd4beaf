// The page in headless Chromium (Debian's, driven by puppeteer-core): a run
// shows exactly the host runner's bytes and report, Stop ends a program that
// never ends while the page stays alive, the line bound holds, the failing
// line is marked, a share link carries the program, the firmware image is
// the one tessel-bake --image writes, and the page fits a phone.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn, spawnSync, execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { createServer } from "node:http";
import { createHash } from "node:crypto";
import { gzipSync } from "node:zlib";
import { join } from "node:path";
import { tmpdir } from "node:os";

const require = createRequire(join(process.env.SOURCE_DIR, "web", "package.json"));
const puppeteer = require("puppeteer-core");
const work = mkdtempSync(join(tmpdir(), "tessel-page-"));
let server;
let browser;
let base;

function chromiumPath() {
  for (const name of ["chromium", "chromium-browser", "google-chrome"]) {
    const found = spawnSync("sh", ["-c", `command -v ${name}`], { encoding: "utf8" }).stdout.trim();
    if (found) return found;
  }
  throw new Error("no Chromium on PATH");
}

before(async () => {
  server = spawn("python3", ["-m", "http.server", "--bind", "127.0.0.1", "0", "--directory", process.env.WEB_DIR], {
    stdio: ["ignore", "pipe", "pipe"],
  });
  const port = await new Promise((resolve, reject) => {
    const seen = (chunk) => {
      const m = chunk.toString().match(/port (\d+)/);
      if (m) resolve(m[1]);
    };
    server.stdout.on("data", seen);
    server.stderr.on("data", seen);
    server.on("exit", () => reject(new Error("the page's server ended")));
  });
  base = `http://127.0.0.1:${port}/`;
  const args = ["--headless=new", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
    "--disable-component-update", "--disable-sync", `--user-data-dir=${join(work, "profile")}`];
  if (process.getuid?.() === 0) args.push("--no-sandbox");
  browser = await puppeteer.launch({ executablePath: chromiumPath(), args });
});

after(async () => {
  await browser?.close();
  server?.kill();
});

function host(program, ...options) {
  const path = join(work, "p.bas");
  writeFileSync(path, program);
  const r = spawnSync(process.env.TESSEL_RUN, [...options, path]);
  return {
    output: r.stdout.toString("latin1").replaceAll("\r\n", "\n"),
    status: r.status,
    message: r.stderr.toString().replace(`tessel-run: ${path}`, "").replace(/^(:\d+:\d+)?: /, "").trim(),
  };
}

// A new tab of the browser (or of context). Waits end on what the page did;
// their bound only catches a fault, on a machine however slow or loaded.
async function blankPage(context = browser) {
  const p = await context.newPage();
  p.setDefaultTimeout(Number(process.env.PAGE_WAIT_MS ?? 600_000));
  return p;
}

async function page(width = 1200, height = 900, context = browser) {
  const p = await blankPage(context);
  await p.setViewport({ width, height });
  await p.goto(base, { waitUntil: "load" });
  await p.waitForFunction(() => window.tesselPage !== undefined);
  return p;
}

// A colour of the style sheet's (a custom property) as the browser computes it.
function cssColour(p, property) {
  return p.evaluate((v) => {
    const e = document.body.appendChild(document.createElement("div"));
    e.style.background = `var(${v})`;
    const c = getComputedStyle(e).backgroundColor;
    e.remove();
    return c;
  }, property);
}

// The status once Stop has had its answer: where the run stopped.
async function stoppedStatus(p) {
  await p.waitForFunction(() => /^Stopped/.test(document.querySelector("#status").textContent));
  return p.$eval("#status", (e) => e.textContent);
}

// Sets the program and holds the mouse over its first keyword until the
// keyword's hover text, with its link to the reference, shows.
async function hoverFirstKeyword(p, program) {
  await p.evaluate((text) => window.tesselPage.setProgram(text), program);
  const at = await p.$eval(".tok-keyword", (e) => {
    const r = e.getBoundingClientRect();
    return { x: r.left + 3, y: r.top + r.height / 2 };
  });
  await p.mouse.move(at.x, at.y);
  await p.waitForSelector(".cm-hover a");
}

async function run(p, program, maxLines) {
  if (maxLines !== undefined) {
    await p.$eval("#max-lines", (e, v) => {
      e.value = String(v);
    }, maxLines);
  }
  await p.evaluate((text) => window.tesselPage.setProgram(text), program);
  const done = await p.evaluate(() => window.tesselPage.run());
  return { ...done, output: await p.evaluate(() => window.tesselPage.output()),
    shown: await p.$eval("#status", (e) => e.textContent) };
}

test("a run shows the host runner's bytes and report", async () => {
  const p = await page();
  for (const name of ["counting.bas", "overflow.bas", "strings.bas"]) {
    const program = readFileSync(join(process.env.SOURCE_DIR, "examples", name), "utf8");
    const r = await run(p, program);
    const h = host(program);
    assert.equal(r.output, h.output, name);
    assert.equal(r.status, h.status, name);
    if (h.status !== 0) assert.equal(r.shown, h.message, name);
  }
  await p.close();
});

test("the check's diagnostics come as you type, as tessel-run --check writes them", async () => {
  const p = await page();
  const program = '10 print "one"\n20 goto 50\n40 print "four" +\n50 print "five"\n';
  await p.evaluate((text) => window.tesselPage.setProgram(text), program);
  await p.waitForFunction(() => document.querySelector("#diagnostics").textContent.includes("error"));
  const path = join(work, "program.bas");
  writeFileSync(path, program);
  const r = spawnSync(process.env.TESSEL_RUN, ["--check", "program.bas"], { cwd: work });
  const expected = r.stderr.toString().split("\n").slice(0, -2).join("\n") + "\n";
  assert.equal((await p.evaluate(() => window.tesselPage.check())).join(""), expected);
  assert.equal(await p.$eval(".cm-check-error-line", (e) => e.textContent), '40 print "four" +');
  // Each diagnostic's spot: the warning's at the line's start, the error's at the "+".
  assert.deepEqual(await p.$$eval(".cm-check-error-line .cm-spot", (es) => es.map((e) => e.textContent)), ["4", "+"]);
  await p.close();
});

test("a refused pre-pass is told as tessel-run tells it", async () => {
  const p = await page();
  const program = "10 print 1\n20 goto 99\n";
  const r = await run(p, program);
  const h = host(program);
  assert.equal(r.status, 1);
  assert.equal(r.shown, h.message);
  await p.close();
});

test("a program the loader refuses is told as tessel-run tells it, in the run and the check", async () => {
  const p = await page();
  for (const program of ["10 rem " + "x".repeat(1100) + "\n", "10 print 1\n20 a\u0001 = 1\n"]) {
    const r = await run(p, program);
    const h = host(program);
    assert.equal(r.status, h.status);
    assert.equal(r.shown, h.message);
    assert.equal(r.output, "");
    await p.waitForFunction((m) => document.querySelector("#diagnostics").textContent === m, {}, h.message);
  }
  await p.close();
});

test("the failing line is marked", async () => {
  const p = await page();
  const r = await run(p, '10 print "a"\n20 b = 1 +\n30 print "never"\n');
  assert.equal(r.status, 2);
  assert.equal(await p.$eval(".cm-error-line", (e) => e.textContent), "20 b = 1 +");
  await p.close();
});

test("a traced run shows the line running, and ends as an untraced one", async () => {
  const p = await page();
  await p.$eval("#trace", (e) => {
    e.checked = true;
  });
  const program = "10 for i = 1 to 3\n20 print i\n30 next i\n";
  const r = await run(p, program);
  assert.equal(r.output, host(program).output);
  assert.match(await p.$eval("#trace-line", (e) => e.textContent), /^running line (10|20|30)$/);
  await p.close();
});

test("the line bound stops a run as --max-lines does", async () => {
  const p = await page();
  const program = "10 print 12345\n20 goto 10\n";
  const r = await run(p, program, 7);
  const h = host(program, "--max-lines", "7");
  assert.equal(r.status, 11);
  assert.equal(r.output, h.output);
  assert.equal(r.message, h.message);
  await p.close();
});

test("a line bound that is no whole number from 1 up is refused, as --max-lines refuses it", async () => {
  const p = await page();
  for (const value of ["10.5", "0", "-5", "abc", "1e", "1e3"]) {
    // Typed, as a user types it.
    await p.$eval("#max-lines", (e) => {
      e.value = "";
    });
    await p.type("#max-lines", value);
    const r = await run(p, "10 print 1\n20 goto 10\n");
    assert.equal(r.status, 7, value);
    assert.equal(r.shown, "Max lines takes a whole number from 1 up, as --max-lines does", value);
    assert.equal(await p.$eval("#run", (e) => e.disabled), false, value);
  }
  await p.close();
});

test("Ctrl+Enter runs the program and puts nothing into it", async () => {
  const p = await page();
  const program = '10 print "keys"\n';
  await p.evaluate((text) => window.tesselPage.setProgram(text), program);
  await p.click(".cm-content");
  await p.keyboard.down("Control");
  await p.keyboard.press("Enter");
  await p.keyboard.up("Control");
  await p.waitForFunction(() => document.querySelector("#status").textContent.startsWith("ended cleanly"));
  assert.equal(await p.evaluate(() => window.tesselPage.output()), "keys\n");
  assert.equal(await p.evaluate(() => window.tesselPage.program()), program);
  await p.close();
});

test("the output is UTF-8, and shown escaped a backslash is doubled", async () => {
  const p = await page();
  assert.equal((await run(p, '10 print "caf\u00e9"\n')).output, "caf\u00e9\n");
  await p.click("#control-bytes");
  const shown = (await run(p, '10 print "a\\rb"\n')).output;
  assert.ok(shown.startsWith("a\\\\rb\\r\\n"), shown);
  await p.close();
});

test("a second share link in the same tab opens its program; a fragment that is no link is said so", async () => {
  const p = await page();
  // Each link replaces work of the user's own: asked, and said yes to.
  p.on("dialog", (d) => d.accept());
  const link = async (text) => {
    await p.evaluate((t) => window.tesselPage.setProgram(t), text);
    const before = await p.evaluate(() => location.hash);
    await p.click("#share");
    // The link is made after the click returns: wait for the address to take it.
    await p.waitForFunction((h) => location.hash !== h && location.hash.startsWith("#program="), {}, before);
    return new URL(p.url()).hash;
  };
  const first = await link('10 print "one"\n');
  const second = await link('10 print "two"\n');
  await p.evaluate((h) => {
    location.hash = h;
  }, first);
  await p.waitForFunction(() => document.querySelector(".cm-content").innerText.includes("one"));
  await p.evaluate((h) => {
    location.hash = h;
  }, second);
  await p.waitForFunction(() => document.querySelector(".cm-content").innerText.includes("two"));
  for (const bad of ["#program=_-_-_-", "#program=!!", "#somewhere"]) {
    await p.evaluate((h) => {
      location.hash = h;
    }, bad);
    await p.waitForFunction(() => document.querySelector("#status").textContent.startsWith("The address holds no program"));
    assert.ok((await p.$eval(".cm-content", (e) => e.innerText)).includes("two"), bad);
    await p.evaluate(() => {
      document.querySelector("#status").textContent = "";
    });
  }
  const fresh = await blankPage();
  await fresh.goto(`${base}#program=_-_-_-`, { waitUntil: "load" });
  await fresh.waitForFunction(() => window.tesselPage !== undefined);
  assert.match(await fresh.$eval("#status", (e) => e.textContent), /^The address holds no program/);
  await fresh.close();
  await p.close();
});

test("typing during a traced run goes where the cursor is", async () => {
  const p = await page();
  await p.evaluate(() => window.tesselPage.setProgram("10 print 1\n20 goto 10\n"));
  await p.click("#trace");
  await p.click("#run");
  await p.waitForFunction(() => /^running line/.test(document.querySelector("#trace-line").textContent));
  // The cursor at the very end, then typing while the trace moves on.
  await p.click(".cm-content");
  await p.keyboard.down("Control");
  await p.keyboard.press("End");
  await p.keyboard.up("Control");
  await p.keyboard.type("30 end");
  await p.waitForFunction(() => /^running line/.test(document.querySelector("#trace-line").textContent));
  await p.click("#stop");
  assert.equal(await p.evaluate(() => window.tesselPage.program()), "10 print 1\n20 goto 10\n30 end");
  await p.close();
});

test("marks: the most serious wins, over the active line too; Stop gives focus to Run", async () => {
  const p = await page();
  // Line 10 fails when run; the cursor is on it.
  await run(p, '10 a$ = "0123456789012345678901234567890123456789012345"\n20 a$ = a$ + a$ + a$\n');
  const colours = await p.evaluate(() => [...document.querySelectorAll(".cm-line")].map((e) => [e.className,
    getComputedStyle(e).backgroundColor]));
  const failing = colours.find(([cls]) => cls.includes("cm-error-line"));
  assert.ok(failing, JSON.stringify(colours));
  const errorColours = [await cssColour(p, "--run-bg"), await cssColour(p, "--error-bg")];
  assert.ok(errorColours.includes(failing[1]), JSON.stringify([failing, errorColours]));
  // An error and a warning on one line: the error's look.
  await p.evaluate(() => window.tesselPage.setProgram("10 print 1\n5 print 2 +\n"));
  await p.waitForFunction(() => document.querySelector(".cm-check-error-line") !== null);
  const both = await p.$eval(".cm-check-error-line", (e) => [e.className, getComputedStyle(e).backgroundColor]);
  assert.match(both[0], /cm-warning-line/);
  assert.ok(errorColours.includes(both[1]), JSON.stringify([both, errorColours]));
  // Stop: focus on Run, not lost to the page.
  // A bound no run reaches: the program goes on until Stop.
  await p.evaluate(() => window.tesselPage.setProgram("10 goto 10\n"));
  await p.$eval("#max-lines", (e) => {
    e.value = "999999999999";
  });
  await p.click("#run");
  await p.click("#stop");
  assert.match(await stoppedStatus(p), /^Stopped(\.| before the first line\.| after \d+ lines?, before line \d+\.| after about \d+ lines?, near line \d+\.)$/);
  assert.equal(await p.evaluate(() => document.activeElement.id), "run");
  await p.$eval("#max-lines", (e) => {
    e.value = "100000";
  });
  // A run after Stop goes as it should.
  await run(p, '10 print "after"\n');
  assert.equal(await p.$eval("#status", (e) => e.textContent), "ended cleanly after 1 line");
  assert.equal(await p.evaluate(() => window.tesselPage.output()), "after\n");
  // The editor's textbox has a name; the output is no live region rewritten as it comes.
  assert.equal(await p.$eval(".cm-content", (e) => e.getAttribute("aria-label")), "BASIC program");
  assert.equal(await p.$eval("#output", (e) => e.getAttribute("aria-live")), null);
  await p.close();
});

test("the dark theme keeps text readable: 4.5:1 or more, a dark gutter", async () => {
  const p = await page();
  await p.emulateMediaFeatures([{ name: "prefers-color-scheme", value: "dark" }]);
  await p.evaluate(() => window.tesselPage.setProgram('10 print "a" + 1\n20 rem note\n'));
  await run(p, "10 print 1 +\n");
  await p.evaluate(() => window.tesselPage.setProgram('10 print "a"; 12\n20 rem note\n'));
  const found = await p.evaluate(() => {
    const rgb = (c) => c.match(/[\d.]+/g).slice(0, 3).map(Number);
    const lum = ([r, g, b]) => {
      const f = (v) => ((v /= 255) <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4);
      return 0.2126 * f(r) + 0.7152 * f(g) + 0.0722 * f(b);
    };
    const ratio = (a, b) => (Math.max(lum(a), lum(b)) + 0.05) / (Math.min(lum(a), lum(b)) + 0.05);
    const editorBg = rgb(getComputedStyle(document.querySelector(".cm-editor")).backgroundColor);
    const pageBg = rgb(getComputedStyle(document.body).backgroundColor);
    const colour = (q) => rgb(getComputedStyle(document.querySelector(q)).color);
    return {
      keyword: ratio(colour(".tok-keyword"), editorBg),
      string: ratio(colour(".tok-string"), editorBg),
      number: ratio(colour(".tok-number"), editorBg),
      comment: ratio(colour(".tok-comment"), editorBg),
      error: ratio(colour("#status"), pageBg),
      gutter: lum(rgb(getComputedStyle(document.querySelector(".cm-gutters")).backgroundColor)),
    };
  });
  for (const [what, value] of Object.entries(found)) {
    if (what === "gutter") assert.ok(value < 0.05, `the gutter's luminance ${value}`);
    else assert.ok(value >= 4.5, `${what}: ${value.toFixed(2)}:1`);
  }
  await p.close();
});

test("a page built without a firmware image says so on its buttons", async () => {
  // A context of its own: no service worker of the other pages answers there.
  const context = await browser.createBrowserContext();
  const p = await blankPage(context);
  await p.setRequestInterception(true);
  p.on("request", (r) => (r.url().endsWith("/firmware.json") ? r.respond({ status: 404, body: "" }) : r.continue()));
  await p.goto(base, { waitUntil: "load" });
  await p.waitForFunction(() => document.querySelector("#download-bin").disabled);
  assert.equal(await p.$eval("#download-hex", (e) => e.disabled), true);
  assert.match(await p.$eval("#download-bin", (e) => e.title), /built without a firmware image/);
  assert.match(await p.$eval("#flash-hint", (e) => e.textContent), /built without a firmware image/);
  await context.close();
});

test("Stop ends a program that never ends, and the page stays alive", async () => {
  const p = await page();
  await p.evaluate(() => window.tesselPage.setProgram("10 print 1\n20 goto 10\n"));
  await p.$eval("#max-lines", (e) => {
    e.value = "100000000";
  });
  await p.click("#run");
  // Output arrives while the program runs, and the page answers meanwhile.
  await p.waitForFunction(() => window.tesselPage.output().length > 1000, { timeout: 0 });
  assert.equal(await p.evaluate(() => 1 + 1), 2);
  await p.click("#stop");
  // Stop says where the run stood, as --max-lines does.
  // (A worker that has not answered in two seconds, on a machine that busy,
  // is ended from the page, which then says "about".)
  assert.match(await stoppedStatus(p), /^Stopped after (\d+ lines, before|about \d+ lines, near) line (10|20)\.$/);
  const shown = await p.evaluate(() => window.tesselPage.output());
  assert.ok(shown.length > 1000);
  assert.ok(shown.length < 300 * 1024, "the kept output is capped");
  await p.close();
});

test("a share link carries the program", async () => {
  const p = await page();
  const program = '10 print "shared"\n';
  await p.evaluate((text) => window.tesselPage.setProgram(text), program);
  await p.click("#share");
  const url = p.url();
  assert.match(url, /#program=/);
  const q = await blankPage();
  // Whether the page asks before the link replaces the work it keeps depends
  // on what the browser kept of the first page's edits by now: yes, either way.
  q.on("dialog", (d) => d.accept());
  await q.goto(url, { waitUntil: "load" });
  await q.waitForFunction(() => window.tesselPage !== undefined);
  const r = await run(q, await q.evaluate(() => document.querySelector(".cm-content").innerText + "\n"));
  assert.equal(r.output, "shared\n");
  await p.close();
  await q.close();
});

test("the firmware image is the one tessel-bake --image writes", { skip: !process.env.FIRMWARE }, async () => {
  const p = await page();
  const program = readFileSync(join(process.env.SOURCE_DIR, "examples", "strings.bas"), "utf8");
  await p.evaluate((text) => window.tesselPage.setProgram(text), program);
  const path = join(work, "prog.bas");
  writeFileSync(path, program);
  for (const format of ["bin", "hex", "elf"]) {
    const out = join(work, `out.${format}`);
    execFileSync(process.env.TESSEL_BAKE, ["--image", `${process.env.FIRMWARE}.${format}`, path, "-o", out]);
    const bytes = await p.evaluate((f) => window.tesselPage.firmwareBytes(f), format);
    assert.deepEqual(Buffer.from(bytes), readFileSync(out), format);
  }
  await p.close();
});

test("the firmware buttons refuse what the build refuses, and say why", { skip: !process.env.FIRMWARE }, async () => {
  const p = await page();
  await p.evaluate(() => window.tesselPage.setProgram("10 goto 50\n20 end\n"));
  for (const format of ["bin", "hex"]) {
    await p.evaluate(() => {
      document.querySelector("#status").textContent = "";
    });
    await p.click(`#download-${format}`);
    await p.waitForFunction(() => document.querySelector("#status").textContent !== "");
    assert.equal(await p.$eval("#status", (e) => e.textContent),
      "No firmware image: the build refuses this program: line 10: GOTO 50: no line 50", format);
  }
  await p.close();
});

// The boards the page was built with, and where the build keeps each
// board's own image (the default board's in build/firmware, another's in
// build/firmware-NAME or the firmware suite's build of it).
const builtBoards = () => JSON.parse(readFileSync(join(process.env.WEB_DIR, "firmware.json"), "utf8")).boards;
function boardImage(board) {
  const build = join(process.env.SOURCE_DIR, "build");
  const places = board.default ? [join(build, "firmware")]
    : [join(build, `firmware-${board.name}`), join(build, "firmware", "boards", board.name)];
  return places.map((d) => join(d, "tessel_fw")).find((stem) => existsSync(`${stem}.elf`));
}

test("the board select lists every board of board/, with its crystal and console", async () => {
  const folders = readdirSync(join(process.env.SOURCE_DIR, "board"))
    .filter((n) => existsSync(join(process.env.SOURCE_DIR, "board", n, "board.h"))).sort();
  const p = await page();
  await p.waitForFunction(() => document.querySelectorAll("#board option").length > 1);
  const options = await p.$$eval("#board option", (os) => os.map((o) => ({ value: o.value, text: o.textContent,
    selected: o.selected })));
  assert.deepEqual(options.map((o) => o.value).sort(), folders);
  const cmake = readFileSync(join(process.env.SOURCE_DIR, "cmake", "boards.cmake"), "utf8");
  const fallback = cmake.match(/^set\(TESSEL_DEFAULT_BOARD (\S+)\)$/m)[1];
  assert.deepEqual(options.filter((o) => o.selected).map((o) => o.value), [fallback]);
  for (const { value, text } of options) {
    const header = readFileSync(join(process.env.SOURCE_DIR, "board", value, "board.h"), "utf8");
    const crystal = Number(header.match(/BOARD_HSE_HZ = (\d+);/)[1]) / 1e6;
    const [, usart, txPort, txPin, rxPort, rxPin] =
      header.match(/BOARD_CONSOLE = \{(\d), '([A-I])', (\d+), '([A-I])', (\d+),/);
    const name = ["USART1", "USART2", "USART3", "UART4", "UART5", "USART6"][usart - 1];
    assert.equal(text, `${value}: ${crystal} MHz crystal, console ${name} P${txPort}${txPin}/P${rxPort}${rxPin}`);
  }
  await p.close();
});

const otherBoard = () => builtBoards().find((b) => !b.default && b.formats.length === 3 && boardImage(b));

test("a board's image is fetched at its first download, and is that board's with the program baked in",
  { skip: !otherBoard() && "no other board's firmware is built" }, async () => {
    const board = otherBoard();
    const p = await page();
    const images = [];
    p.on("request", (r) => {
      const name = new URL(r.url()).pathname.slice(1);
      if (/^firmware.*\.(bin|hex|elf)$/.test(name)) images.push(name);
    });
    await p.waitForFunction(() => document.querySelectorAll("#board option").length > 1);
    const program = readFileSync(join(process.env.SOURCE_DIR, "examples", "strings.bas"), "utf8");
    await p.evaluate((text) => window.tesselPage.setProgram(text), program);
    await run(p, program);
    await p.select("#board", board.name);
    assert.deepEqual(images, [], "nothing of an image before its download");
    assert.match(await p.$eval("#board-facts", (e) => e.textContent), new RegExp(`${board.console.usart}, TX ${board.console.tx}`));
    const path = join(work, "board.bas");
    writeFileSync(path, program);
    const stem = boardImage(board);
    for (const format of ["bin", "hex", "elf"]) {
      const out = join(work, `board.${format}`);
      execFileSync(process.env.TESSEL_BAKE, ["--image", `${stem}.${format}`, path, "-o", out]);
      const bytes = await p.evaluate((f) => window.tesselPage.firmwareBytes(f), format);
      assert.deepEqual(Buffer.from(bytes), readFileSync(out), `${board.name} .${format}`);
    }
    assert.deepEqual(images, ["bin", "hex", "elf"].map((f) => `firmware-${board.name}.${f}`));
    // The download button names the file for the board, and the hint gives
    // its own flashing command.
    const hint = await p.$eval("#flash-hint", (e) => e.textContent);
    if (board.flash.method === "dfu") assert.match(hint, new RegExp(`dfu-util -d ${board.flash.device} .* -D tessel-${board.name}\\.bin`));
    else assert.match(hint, new RegExp(`openocd -f ${board.flash.interface} -f ${board.flash.target} .*tessel-${board.name}\\.hex`));
    await p.close();
  });

test("a board whose image the page lacks has its buttons off, and says how to build it", async () => {
  // The page's list as a build that has only the default board's image
  // writes it.
  const lacking = builtBoards().find((b) => !b.default);
  const q = await blankPage();
  // The list must come through the interception below, not from the service
  // worker's cache of an earlier visit.
  await q.setBypassServiceWorker(true);
  await q.setRequestInterception(true);
  q.on("request", (r) => {
    if (!r.url().endsWith("/firmware.json")) return r.continue();
    const list = JSON.parse(readFileSync(join(process.env.WEB_DIR, "firmware.json"), "utf8"));
    for (const b of list.boards) if (!b.default) b.formats = [];
    return r.respond({ status: 200, contentType: "application/json", body: JSON.stringify(list) });
  });
  await q.goto(base, { waitUntil: "load" });
  await q.waitForFunction(() => document.querySelectorAll("#board option").length > 1);
  await q.select("#board", lacking.name);
  for (const format of ["bin", "hex", "elf"]) {
    assert.equal(await q.$eval(`#download-${format}`, (e) => e.disabled), true, format);
    assert.match(await q.$eval(`#download-${format}`, (e) => e.title), new RegExp(`make image BOARD=${lacking.name}`));
  }
  assert.match(await q.$eval("#flash-hint", (e) => e.textContent), new RegExp(`make image BOARD=${lacking.name}, then make web`));
  await q.close();
});

test("the page fits a phone-sized window, and the panes keep their widths whatever the program", async () => {
  const counting = readFileSync(join(process.env.SOURCE_DIR, "examples", "counting.bas"), "utf8");
  // The longest example line, and a diagnostic of a long line.
  const programs = [counting, `${counting}120 print 1 + "a very long line that the check finds fault with, on and on"\n`];
  for (const width of [360, 375, 1280]) {
    const p = await page(width, width < 800 ? 667 : 900);
    for (const program of programs) {
      await p.evaluate((text) => window.tesselPage.setProgram(text), program);
      await p.waitForFunction(() => document.querySelector("#diagnostics").textContent !== "");
      const overflow = await p.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
      assert.ok(overflow <= 0, `${width} px: wider than the window by ${overflow} px`);
      if (width === 1280) {
        const [left, right] = await p.evaluate(() => [".editor-pane", ".output-pane"].map((q) =>
          document.querySelector(q).getBoundingClientRect().width));
        assert.ok(Math.abs(left - right) <= 2, `panes of ${left} and ${right} px`);
      }
    }
    if (width === 375) {
      // After Run the output is on the screen.
      await run(p, '10 print "seen"\n');
      const top = await p.$eval("#output", (e) => e.getBoundingClientRect().top);
      assert.ok(top >= 0 && top < 667 - 50, `the output at ${top} px`);
    }
    await p.close();
  }
});

// ---- What the playgrounds people use have ------------------------------------------

// A browser context of its own: nothing kept from the other tests' tabs.
async function freshPage(width = 1280, height = 900) {
  const context = await browser.createBrowserContext();
  const p = await page(width, height, context);
  return { p, context };
}

test("your work is kept: a reload restores the program, and an example asks before it replaces it", async () => {
  const { p, context } = await freshPage();
  const mine = '10 print "mine"\n';
  await p.evaluate((text) => window.tesselPage.setProgram(text), mine);
  await p.waitForFunction(() => document.querySelector("#saved").textContent !== "");
  await p.reload({ waitUntil: "load" });
  await p.waitForFunction(() => window.tesselPage !== undefined);
  assert.equal(await p.evaluate(() => window.tesselPage.program()), mine);
  // An example over the user's own work: asked first; refused, the work stays.
  await p.waitForFunction(() => document.querySelector("#examples").options.length > 1);
  const answers = [false, true];
  const asked = [];
  p.on("dialog", (d) => {
    asked.push(d.message());
    return answers.shift() ? d.accept() : d.dismiss();
  });
  const example = await p.$eval("#examples", (e) => e.options[1].value);
  await p.select("#examples", example);
  assert.equal(await p.evaluate(() => window.tesselPage.program()), mine);
  await p.select("#examples", example);
  assert.equal(await p.evaluate(() => window.tesselPage.program()), example);
  assert.equal(asked.length, 2);
  // An example as it came is no work of the user's: replaced without a question.
  const other = await p.$eval("#examples", (e) => e.options[2].value);
  await p.select("#examples", other);
  assert.equal(await p.evaluate(() => window.tesselPage.program()), other);
  assert.equal(asked.length, 2);
  await context.close();
});

test("the keys: Shift+Enter runs, Escape stops, Ctrl+Shift+Enter steps; they are listed on the page", async () => {
  const p = await page();
  await p.evaluate(() => window.tesselPage.setProgram('10 print "keyed"\n'));
  await p.click(".cm-content");
  await p.keyboard.down("Shift");
  await p.keyboard.press("Enter");
  await p.keyboard.up("Shift");
  await p.waitForFunction(() => /ended cleanly/.test(document.querySelector("#status").textContent));
  assert.equal(await p.evaluate(() => window.tesselPage.output()), "keyed\n");
  assert.equal(await p.evaluate(() => window.tesselPage.program()), '10 print "keyed"\n');
  await p.evaluate(() => window.tesselPage.setProgram("10 goto 10\n"));
  await p.$eval("#max-lines", (e) => {
    e.value = "999999999";
  });
  await p.click("#run");
  await p.waitForFunction(() => !document.querySelector("#stop").disabled);
  await p.keyboard.press("Escape");
  assert.match(await stoppedStatus(p), /^Stopped/);
  await p.click(".cm-content");
  await p.keyboard.down("Control");
  await p.keyboard.down("Shift");
  await p.keyboard.press("Enter");
  await p.keyboard.up("Shift");
  await p.keyboard.up("Control");
  await p.waitForFunction(() => /^Paused before line 10/.test(document.querySelector("#status").textContent));
  await p.click("#stop");
  await stoppedStatus(p);
  assert.equal(await p.$eval("#keys", (e) => e.hidden), true);
  await p.click("#keys-toggle");
  const listed = await p.$eval("#keys", (e) => (e.hidden ? "" : e.textContent));
  for (const key of ["Enter", "Shift", "Escape", "Step"]) assert.ok(listed.includes(key), key);
  await p.$eval("#max-lines", (e) => {
    e.value = "100000";
  });
  await p.close();
});

test("Step runs a line at a time and shows what the interpreter holds", async () => {
  const p = await page();
  const program = '10 a = 7\n20 for i = 1 to 2\n30 gosub 100\n40 next i\n50 end\n100 b$ = "x" + b$\n110 return\n';
  await p.evaluate((text) => window.tesselPage.setProgram(text), program);
  const pausedAt = async () => {
    await p.waitForFunction(() => /^Paused before line/.test(document.querySelector("#status").textContent));
    return p.$eval("#status", (e) => Number(e.textContent.match(/line (\d+)/)[1]));
  };
  const state = () => p.$eval("#state-body", (e) => e.innerText);
  await p.click("#step");
  assert.equal(await pausedAt(), 10);
  const seen = [10];
  for (;;) {
    await p.evaluate(() => {
      document.querySelector("#status").textContent = "";
    });
    await p.click("#step");
    await p.waitForFunction(() => document.querySelector("#status").textContent !== "");
    if (!/^Paused/.test(await p.$eval("#status", (e) => e.textContent))) break;
    const line = await pausedAt();
    seen.push(line);
    const held = await state();
    if (line === 110) {
      // Inside the subroutine, inside the loop: the GOSUB and the FOR held.
      assert.match(held, /returns to line 40/);
      assert.match(held, /to 2 step 1, back to line 30/);
      assert.match(held, /a\s+7/);
    }
    assert.ok(seen.length < 40, "the steps end");
  }
  assert.deepEqual(seen, [10, 20, 30, 100, 110, 40, 30, 100, 110, 40, 50]);
  assert.equal(await p.$eval("#status", (e) => e.textContent), "ended cleanly after 11 lines");
  assert.match(await state(), /b\$\s+"xx"/);
  // Continue runs the rest at once.
  await p.click("#step");
  await pausedAt();
  await p.click("#run");
  await p.waitForFunction(() => /^ended cleanly/.test(document.querySelector("#status").textContent));
  await p.close();
});

test("a traced run keeps its lines, in order", async () => {
  const p = await page();
  await p.$eval("#trace", (e) => {
    e.checked = true;
  });
  await p.select("#trace-pace", "2");
  await run(p, "10 for i = 1 to 2\n20 print i\n30 next i\n");
  const lines = await p.$$eval("#trace-history li", (es) => es.map((e) => e.textContent));
  assert.deepEqual(lines, ["line 10", "line 20", "line 30", "line 20", "line 30"]);
  await p.$eval("#trace", (e) => {
    e.checked = false;
  });
  await p.close();
});

test("diagnostics take the cursor to their spot, with gutter markers and hover text", async () => {
  const p = await page();
  await p.evaluate(() => window.tesselPage.setProgram('10 print "a"\n20 print 1 +\n'));
  await p.waitForFunction(() => document.querySelector("#diagnostics .diagnostic") !== null);
  await p.click("#diagnostics .diagnostic");
  // The error is at the end of row 2 (after "20 print 1 +").
  const head = await p.evaluate(() => document.getSelection().focusOffset);
  assert.ok(head >= 0);
  assert.equal(await p.evaluate(() => document.activeElement.classList.contains("cm-content")), true);
  assert.equal(await p.$$eval(".cm-diagnostic-error", (es) => es.length), 1);
  // Hover over the error's line shows what the check says.
  const box = await p.$$eval(".cm-line", (es) => {
    const r = es[1].getBoundingClientRect();
    return { x: r.left + 20, y: r.top + r.height / 2 };
  });
  await p.mouse.move(box.x, box.y);
  await p.waitForSelector(".cm-hover");
  assert.match(await p.$eval(".cm-hover", (e) => e.textContent), /expected a number/);
  await p.close();
});

test("Apply makes a diagnostic's fix-it, one undoable change each, and the diagnostic goes", async () => {
  const p = await page();
  const applies = () => p.$$eval("#diagnostics .apply", (es) => es.map((e) => e.getAttribute("aria-label")));
  // A character of two bytes before the "+": the fix-it's spot is a byte's.
  const program = '10 print "\u00e9" + "b"\n20 prnt 1\n30 end\n';
  await p.evaluate((text) => window.tesselPage.setProgram(text), program);
  await p.waitForFunction(() => document.querySelectorAll("#diagnostics .apply").length === 2);
  assert.deepEqual(await applies(), ['Apply: write ";" for "+"', 'Apply: write "print" for "prnt"']);
  // As many as tessel-run --check --fixits writes.
  const path = join(work, "fix.bas");
  writeFileSync(path, program);
  const r = spawnSync(process.env.TESSEL_RUN, ["--check", "--fixits", path]);
  assert.equal(r.stderr.toString().split("\n").filter((l) => l.startsWith("fix-it:")).length, 2);

  await p.click("#diagnostics .apply");
  await p.waitForFunction(() => document.querySelectorAll("#diagnostics .apply").length === 1);
  assert.equal(await p.evaluate(() => window.tesselPage.program()), '10 print "\u00e9" ; "b"\n20 prnt 1\n30 end\n');
  assert.deepEqual(await applies(), ['Apply: write "print" for "prnt"']);
  await p.click("#diagnostics .apply");
  await p.waitForFunction(() => /finds nothing wrong/.test(document.querySelector("#diagnostics").textContent));
  const mended = '10 print "\u00e9" ; "b"\n20 print 1\n30 end\n';
  assert.equal(await p.evaluate(() => window.tesselPage.program()), mended);
  // The editor has the focus; Undo takes back one fix at a time.
  assert.equal(await p.evaluate(() => document.activeElement.classList.contains("cm-content")), true);
  await p.keyboard.down("Control");
  await p.keyboard.press("z");
  await p.keyboard.up("Control");
  assert.equal(await p.evaluate(() => window.tesselPage.program()), '10 print "\u00e9" ; "b"\n20 prnt 1\n30 end\n');
  await p.waitForFunction(() => document.querySelectorAll("#diagnostics .apply").length === 1);
  await p.close();
});

test("a keyword's hover text gives its form and links to the reference, which the page serves", async () => {
  const p = await page();
  await hoverFirstKeyword(p, "10 for i = 1 to 3\n20 next i\n");
  assert.match(await p.$eval(".cm-hover", (e) => e.textContent), /FOR v = expr TO expr \[STEP expr\]/);
  const link = await p.$eval(".cm-hover a", (e) => e.getAttribute("href"));
  const q = await blankPage();
  await q.goto(new URL(link, base).href, { waitUntil: "load" });
  const id = link.split("#")[1];
  assert.equal(await q.evaluate((i) => document.getElementById(i)?.tagName, id), "H3");
  assert.equal(await q.$eval("h1", (e) => e.textContent), "The tessel BASIC language");
  await q.close();
  await p.close();
});

test("the byte counter counts toward 1023 and says when a program is over", async () => {
  const p = await page();
  await p.evaluate(() => window.tesselPage.setProgram('10 print "é"\n'));
  await p.waitForFunction(() => document.querySelector("#byte-count").textContent === "14 of 1023 bytes");
  await p.evaluate(() => window.tesselPage.setProgram(`10 rem ${"x".repeat(1100)}\n`));
  await p.waitForFunction(() => document.querySelector("#byte-count").classList.contains("over"));
  await p.close();
});

test("the output: lines and time, what the board would take, clear, copy, download, and board speed", async () => {
  const { p, context } = await freshPage();
  await context.overridePermissions(base, ["clipboard-read", "clipboard-write", "clipboard-sanitized-write"]);
  const r = await run(p, '10 for i = 1 to 3\n20 print "abc"\n30 next i\n');
  assert.equal(r.output, "abc\nabc\nabc\n");
  const facts = await p.$eval("#run-facts", (e) => e.textContent);
  // 3 lines of "abc" and CR LF: 15 bytes, 150 bits at 115200 baud.
  assert.match(facts, /^7 lines run in [\d.]+ m?s; 15 bytes sent, which the board sends at 115200 baud in 1 ms$/);
  await p.click("#output-copy");
  await p.waitForFunction(() => /clipboard/.test(document.querySelector("#status").textContent));
  assert.equal(await p.evaluate(() => navigator.clipboard.readText()), "abc\nabc\nabc\n");
  // Download: the blob the link carries holds the serial bytes.
  const downloaded = await p.evaluate(async () => {
    const made = URL.createObjectURL;
    let blob = null;
    URL.createObjectURL = (b) => {
      blob = b;
      return made(b);
    };
    document.querySelector("#output-download").click();
    URL.createObjectURL = made;
    return Array.from(new Uint8Array(await blob.arrayBuffer()));
  });
  assert.deepEqual(Buffer.from(downloaded).toString(), "abc\r\nabc\r\nabc\r\n");
  await p.click("#output-clear");
  assert.equal(await p.evaluate(() => window.tesselPage.output()), "");
  // At board speed the output never runs ahead of what 115200 baud sends.
  await p.$eval("#board-speed", (e) => {
    e.checked = true;
  });
  await run(p, '10 for i = 1 to 400\n20 print "0123456789"\n30 next i\n');
  for (let i = 0; i < 5; ++i) {
    const { shown, sendable } = await p.evaluate(() => ({
      shown: window.tesselPage.output().length,
      sendable: window.tesselPage.boardSendable(),
    }));
    assert.ok(shown <= sendable, `${shown} bytes shown, ${sendable} sendable`);
    await new Promise((r) => setTimeout(r, 50));
  }
  await p.waitForFunction(() => window.tesselPage.output().length === 400 * 11);
  await context.close();
});

test("the panes resize by keyboard and the text size changes; toolbars keep one row at 1280 px", async () => {
  const { p, context } = await freshPage(1280, 900);
  const width = () => p.$eval(".editor-pane", (e) => e.getBoundingClientRect().width);
  const before = await width();
  await p.focus("#splitter");
  await p.keyboard.press("ArrowRight");
  assert.ok((await width()) > before + 20, "the editor's pane grew");
  const size = () => p.$eval(".cm-content", (e) => parseFloat(getComputedStyle(e).fontSize));
  const was = await size();
  await p.click("#font-larger");
  assert.equal(await size(), was + 1);
  await p.keyboard.press("ArrowLeft");
  // The rows of a toolbar: a child that starts below every child before it
  // has ended starts a row.
  const rows = await p.$$eval(".toolbar", (bars) =>
    bars.map((bar) => {
      const boxes = [...bar.children].filter((c) => c.offsetParent !== null).map((c) => c.getBoundingClientRect())
        .sort((a, b) => a.top - b.top);
      let count = 0;
      let bottom = -Infinity;
      for (const b of boxes) {
        if (b.top >= bottom) ++count;
        bottom = Math.max(bottom, b.bottom);
      }
      return count;
    }));
  assert.ok(rows.every((n) => n === 1), JSON.stringify(rows));
  await context.close();
});

// axe-core, as npm pins it: no serious or critical finding, in either theme.
test("the page passes axe-core's checks in both themes", async () => {
  const axe = readFileSync(require.resolve("axe-core/axe.min.js"), "utf8");
  for (const scheme of ["light", "dark"]) {
    const p = await page();
    await p.emulateMediaFeatures([{ name: "prefers-color-scheme", value: scheme }]);
    await run(p, '10 print "axe"\n20 print 1 +\n');
    await p.waitForFunction(() => document.querySelector("#diagnostics .diagnostic") !== null);
    await p.evaluate(axe);
    const found = await p.evaluate(async () => {
      const r = await window.axe.run(document, { resultTypes: ["violations"] });
      return r.violations.filter((v) => v.impact === "serious" || v.impact === "critical")
        .map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(" ")).join(", ")}`);
    });
    assert.deepEqual(found, [], scheme);
    await p.close();
  }
});

test("keyboard alone: the controls in order from the top, and a run from the keys", async () => {
  const p = await page();
  await p.evaluate(() => window.tesselPage.setProgram('10 print "tab"\n'));
  const order = [];
  for (let i = 0; i < 6; ++i) {
    await p.keyboard.press("Tab");
    order.push(await p.evaluate(() => document.activeElement.id || document.activeElement.textContent.trim()));
  }
  assert.deepEqual(order, ["Language reference", "keys-toggle", "run", "step", "max-lines", "trace"]);
  // Back to Run, and Enter on it runs.
  for (let i = 0; i < 3; ++i) {
    await p.keyboard.down("Shift");
    await p.keyboard.press("Tab");
    await p.keyboard.up("Shift");
  }
  assert.equal(await p.evaluate(() => document.activeElement.id), "run");
  await p.keyboard.press("Enter");
  await p.waitForFunction(() => /ended cleanly/.test(document.querySelector("#status").textContent));
  assert.equal(await p.evaluate(() => window.tesselPage.output()), "tab\n");
  await p.close();
});

// Pictures of the page for a person to look at (build/screenshots/), two of
// which the README shows.
test("screenshots: desktop and phone, light and dark", async () => {
  const dir = join(process.env.SOURCE_DIR, "build", "screenshots");
  mkdirSync(dir, { recursive: true });
  const program = readFileSync(join(process.env.SOURCE_DIR, "examples", "counting.bas"), "utf8");
  for (const [name, width, height] of [["desktop", 1280, 800], ["phone", 390, 844]]) {
    for (const scheme of ["light", "dark"]) {
      const { p, context } = await freshPage(width, height);
      await p.emulateMediaFeatures([{ name: "prefers-color-scheme", value: scheme }]);
      await run(p, program);
      await p.screenshot({ path: join(dir, `${name}-${scheme}.png`), fullPage: name === "phone" });
      await context.close();
    }
  }
});

// ---- Work kept, the keyboard, offline, and what the page says ------------------------

// Whether the editor's program is the one kept in the browser.
const kept = () => localStorage.getItem("tessel.program") === window.tesselPage.program();

// Text typed into the editor at its end, as a user types it.
async function typeAtEnd(p, text) {
  await p.click(".cm-content");
  await p.keyboard.down("Control");
  await p.keyboard.press("End");
  await p.keyboard.up("Control");
  await p.keyboard.type(text);
}

test("work is never lost to a share link: the address drops it once edited, and a link asks first", async () => {
  const { p, context } = await freshPage();
  const asked = [];
  const answers = [];
  p.on("dialog", (d) => {
    asked.push(d.message());
    return answers.shift() ? d.accept() : d.dismiss();
  });
  // Type A, share, type B, reload: B.
  await p.evaluate(() => window.tesselPage.setProgram('10 print "a"\n'));
  await p.click("#share");
  await p.waitForFunction(() => location.hash.startsWith("#program="));
  const linkA = await p.evaluate(() => location.href);
  await typeAtEnd(p, '20 print "b"');
  await p.waitForFunction(() => location.hash === "");
  await p.waitForFunction(kept);
  await p.reload({ waitUntil: "load" });
  await p.waitForFunction(() => window.tesselPage !== undefined);
  const b = '10 print "a"\n20 print "b"';
  assert.equal(await p.evaluate(() => window.tesselPage.program()), b);
  // Link A opened over B, in the same tab: asked; refused, B stays and the
  // address names no program.
  await p.waitForFunction(() => document.querySelector("#examples").options.length > 1);
  await p.evaluate((h) => {
    location.hash = h;
  }, new URL(linkA).hash);
  await p.waitForFunction(() => /keeps your program/.test(document.querySelector("#status").textContent));
  assert.equal(asked.length, 1);
  assert.equal(await p.evaluate(() => window.tesselPage.program()), b);
  assert.equal(await p.evaluate(() => location.hash), "");
  // Said yes to, A replaces it.
  answers.push(true);
  await p.evaluate((h) => {
    location.hash = h;
  }, new URL(linkA).hash);
  await p.waitForFunction(() => window.tesselPage.program() === '10 print "a"\n');
  assert.equal(asked.length, 2);
  // Opened by a new load over work that differs: asked as well.
  await typeAtEnd(p, "30 end");
  await p.waitForFunction(() => location.hash === "");
  await p.waitForFunction(kept);
  const q = await blankPage(context);
  q.on("dialog", (d) => {
    asked.push(d.message());
    return d.dismiss();
  });
  await q.goto(linkA, { waitUntil: "load" });
  await q.waitForFunction(() => window.tesselPage !== undefined);
  await q.waitForFunction(() => /keeps your program/.test(document.querySelector("#status").textContent));
  assert.equal(asked.length, 3);
  assert.equal(await q.evaluate(() => window.tesselPage.program()), '10 print "a"\n30 end');
  assert.equal(await q.evaluate(() => location.hash), "");
  await q.close();
  // An empty link changes nothing, and says so.
  await p.evaluate(() => {
    location.hash = "#program=";
  });
  await p.waitForFunction(() => /^The address holds no program/.test(document.querySelector("#status").textContent));
  assert.equal(await p.evaluate(() => window.tesselPage.program()), '10 print "a"\n30 end');
  assert.equal(asked.length, 3);
  await context.close();
});

test("the keyboard never drops you: Space steps a program through, then Run and Stop by keys alone", async () => {
  const { p, context } = await freshPage();
  await p.evaluate(() => window.tesselPage.setProgram("10 a = 1\n20 b = 2\n30 goto 30\n"));
  await p.$eval("#max-lines", (e) => {
    e.value = "999999999999";
  });
  const focused = () => p.evaluate(() => document.activeElement.id || document.activeElement.tagName);
  // Tab to Step; Space alone steps, each press once the page has paused.
  while ((await focused()) !== "step") await p.keyboard.press("Tab");
  const lines = [];
  for (let i = 0; i < 4; ++i) {
    await p.evaluate(() => {
      document.querySelector("#status").textContent = "";
    });
    await p.keyboard.press("Space");
    await p.waitForFunction(() => /^Paused before line/.test(document.querySelector("#status").textContent));
    lines.push(await p.$eval("#status", (e) => Number(e.textContent.match(/line (\d+)/)[1])));
    assert.equal(await focused(), "step", `after step ${i + 1}`);
  }
  assert.deepEqual(lines, [10, 20, 30, 30]);
  // Ctrl+Enter on the Step button goes on; the focus moves to Stop, and
  // Space there stops the run, the focus then on Run.
  await p.keyboard.down("Control");
  await p.keyboard.press("Enter");
  await p.keyboard.up("Control");
  await p.waitForFunction(() => /^Running/.test(document.querySelector("#status").textContent));
  assert.equal(await focused(), "stop");
  await p.keyboard.press("Space");
  // (A worker that has not answered in two seconds, on a machine that busy,
  // is ended from the page, which then says "about".)
  assert.match(await stoppedStatus(p), /^Stopped after (\d+ lines, before|about \d+ lines, near) line 30\.$/);
  assert.equal(await focused(), "run");
  // Enter on Run runs; the focus goes to Stop, and Escape stops from there.
  await p.keyboard.press("Enter");
  await p.waitForFunction(() => !document.querySelector("#stop").disabled);
  assert.equal(await focused(), "stop");
  await p.keyboard.press("Escape");
  await stoppedStatus(p);
  assert.equal(await focused(), "run");
  // The run keys work on any control, not only in the editor: here Share's.
  await p.evaluate(() => window.tesselPage.setProgram('10 print "anywhere"\n'));
  await p.focus("#share");
  await p.keyboard.down("Control");
  await p.keyboard.press("Enter");
  await p.keyboard.up("Control");
  await p.waitForFunction(() => /^ended cleanly/.test(document.querySelector("#status").textContent));
  assert.equal(await p.evaluate(() => window.tesselPage.output()), "anywhere\n");
  await p.keyboard.down("Control");
  await p.keyboard.down("Shift");
  await p.keyboard.press("Enter");
  await p.keyboard.up("Shift");
  await p.keyboard.up("Control");
  await p.waitForFunction(() => /^Paused before line 10/.test(document.querySelector("#status").textContent));
  await p.keyboard.press("Escape");
  await stoppedStatus(p);
  // The Keys panel says where each key works.
  await p.click("#keys-toggle");
  const keys = await p.$eval("#keys", (e) => e.textContent);
  assert.match(keys, /anywhere/i);
  assert.match(keys, /in the editor/i);
  await context.close();
});

test("the editor has a visible focus ring in both themes", async () => {
  const { p, context } = await freshPage();
  for (const scheme of ["light", "dark"]) {
    await p.emulateMediaFeatures([{ name: "prefers-color-scheme", value: scheme }]);
    await p.click(".cm-content");
    // The ring is drawn outside the editor's frame, where nothing clips it.
    const ring = await p.$eval("#editor", (e) => {
      const s = getComputedStyle(e);
      return { style: s.outlineStyle, width: parseFloat(s.outlineWidth), colour: s.outlineColor, offset: parseFloat(s.outlineOffset) };
    });
    assert.notEqual(ring.style, "none", scheme);
    assert.ok(ring.width >= 2 && ring.offset >= 0, JSON.stringify(ring));
    assert.equal(ring.colour, await cssColour(p, "--accent"), scheme);
    await p.focus("#run");
    assert.equal(await p.$eval("#editor", (e) => getComputedStyle(e).outlineStyle), "none", scheme);
  }
  await context.close();
});

// A host of the page's folder whose answers a test rules, as a real host
// sends them: gzipped, with an ETag; the hashed names kept for a year, the
// rest (index.html, the lists) with max-age=0, so revalidated. `hang`: no
// answer ever (a network that connects and says nothing); `down`: each
// connection dropped; `missing`: names answered 404. It counts the body
// bytes it sends of each name.
async function ruledHost() {
  const rules = { hang: false, down: false, missing: new Set() };
  const sent = [];
  const held = [];
  const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".wasm": "application/wasm",
    ".json": "application/json", ".png": "image/png" };
  const server = createServer((req, res) => {
    if (rules.down) return req.socket.destroy();
    if (rules.hang) return held.push(res);
    const name = decodeURIComponent(new URL(req.url, "http://host").pathname.slice(1)) || "index.html";
    let data = null;
    if (!rules.missing.has(name) && /^[\w.-]+$/.test(name)) {
      try {
        data = readFileSync(join(process.env.WEB_DIR, name));
      } catch {
        data = null;
      }
    }
    if (data === null) {
      res.writeHead(404, { "content-type": "text/plain" });
      sent.push({ name, status: 404, bytes: 9 });
      return res.end("not here\n");
    }
    const headers = {
      "content-type": types[name.slice(name.lastIndexOf("."))] ?? "application/octet-stream",
      etag: `"${createHash("sha256").update(data).digest("hex").slice(0, 16)}"`,
      "cache-control": /\.[0-9a-f]{12}\./.test(name) ? "public, max-age=31536000, immutable" : "max-age=0",
    };
    if (req.headers["if-none-match"] === headers.etag) {
      sent.push({ name, status: 304, bytes: 0 });
      res.writeHead(304, headers);
      return res.end();
    }
    const body = /gzip/.test(req.headers["accept-encoding"] ?? "") ? gzipSync(data, { level: 9 }) : data;
    if (body !== data) headers["content-encoding"] = "gzip";
    sent.push({ name, status: 200, bytes: body.length });
    res.writeHead(200, headers);
    res.end(body);
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}/`,
    rules,
    sent,
    close: () => {
      for (const r of held) r.destroy();
      server.closeAllConnections();
      server.close();
    },
  };
}

// A page of the ruled host, in a context of its own, its service worker
// installed and every file of its list kept.
async function keptPage(hostServer, width = 1280, height = 900) {
  const context = await browser.createBrowserContext();
  const p = await blankPage(context);
  await p.setViewport({ width, height });
  await p.goto(hostServer.url, { waitUntil: "load" });
  await p.waitForFunction(() => window.tesselPage !== undefined);
  await p.evaluate(async () => {
    await navigator.serviceWorker.ready;
  });
  return { p, context };
}

// What a page of the ruled host can do: check and run a program.
async function usable(p) {
  await p.waitForFunction(() => window.tesselPage !== undefined);
  const r = await run(p, '10 print "still here"\n');
  assert.equal(r.output, "still here\n");
}

const assets = () => JSON.parse(readFileSync(join(process.env.WEB_DIR, "assets.json"), "utf8"));

test("the first visit weighs at most 150 KB gzipped, its worker's fetches included, each file fetched once", async () => {
  const hostServer = await ruledHost();
  const { p, context } = await keptPage(hostServer);
  // The page's own loads, from Chromium's network log: every one of them the
  // host counted (the worker's fetches, which the page's log does not see,
  // the host counts too).
  const logged = await p.evaluate(() => performance.getEntriesByType("resource").map((e) => e.name));
  const names = new Set(hostServer.sent.map((s) => s.name));
  for (const url of logged) assert.ok(names.has(new URL(url).pathname.slice(1)), url);
  const total = hostServer.sent.reduce((n, s) => n + s.bytes, 0);
  assert.ok(total <= 150_000, `the first visit: ${total} bytes, ${JSON.stringify(hostServer.sent)}`);
  const fetched = hostServer.sent.filter((s) => s.status === 200).map((s) => s.name);
  assert.deepEqual(fetched.filter((n, i) => fetched.indexOf(n) !== i), [], "fetched twice");
  const images = builtBoards().flatMap((b) => ["bin", "hex", "elf"].map((f) => `${b.file}.${f}`));
  for (const later of ["reference.html", "hints.json", assets()["report.wasm"], assets()["bake.wasm"], ...images])
    assert.ok(!fetched.includes(later), `${later} waits until it is asked for`);
  // What the first run needs is kept.
  const kept = await p.evaluate(async () => (await caches.keys()).length === 1 &&
    (await (await caches.open((await caches.keys())[0])).keys()).map((r) => new URL(r.url).pathname.slice(1)));
  for (const name of ["", assets()["app.js"], assets()["worker.js"], assets()["tessel.wasm"], assets()["check.wasm"]])
    assert.ok(kept.includes(name), `${name} kept: ${kept}`);
  // A second visit fetches no hashed file again, and the page only
  // revalidates. (Its run may ask for the debugger's module, which the first
  // visit left for its first need: once.)
  hostServer.sent.length = 0;
  await p.reload({ waitUntil: "load" });
  await usable(p);
  const lazy = Object.values(assets()).filter((n) => n.startsWith("debugger."));
  assert.deepEqual(hostServer.sent.filter((s) => /\.[0-9a-f]{12}\./.test(s.name) && !lazy.includes(s.name)), []);
  assert.ok(hostServer.sent.filter((s) => lazy.includes(s.name)).length <= 1);
  await context.close();
  hostServer.close();
});

test("offline works: a network that never answers, and a 404 during a visit, then no network", async () => {
  const hostServer = await ruledHost();
  const { p, context } = await keptPage(hostServer);
  // A network that connects and never answers: the page comes from what is kept.
  hostServer.rules.hang = true;
  await p.reload({ waitUntil: "load" });
  await usable(p);
  hostServer.rules.hang = false;
  // A visit while the page and a list it loads answer 404 (what the host
  // revalidates): the kept copies serve, and the errors are not kept over them.
  hostServer.rules.missing.add("index.html").add("examples.json");
  hostServer.sent.length = 0;
  await p.reload({ waitUntil: "load" });
  await usable(p);
  while (hostServer.sent.filter((s) => s.status === 404).length < 2) await new Promise((r) => setImmediate(r));
  const kept = await p.evaluate(async () => [(await caches.match("./")).status, (await caches.match("examples.json")).status]);
  assert.deepEqual(kept, [200, 200]);
  hostServer.rules.missing.clear();
  // Then no network at all.
  hostServer.rules.down = true;
  await p.reload({ waitUntil: "load" });
  await usable(p);
  await context.close();
  hostServer.close();
});

test("a failure's report and the hover texts are fetched when first needed, and kept for offline", async () => {
  const failing = "10 print 1\n20 goto 99\n";
  const h = host(failing);
  const report = assets()["report.wasm"];
  const hostServer = await ruledHost();
  const { p, context } = await keptPage(hostServer);
  const sent = () => hostServer.sent.filter((s) => s.status === 200).map((s) => s.name);
  assert.ok(!sent().includes(report) && !sent().includes("hints.json"), JSON.stringify(sent()));
  assert.equal((await run(p, failing)).shown, h.message);
  assert.ok(sent().includes(report), "the report's module at the first failure");
  await hoverFirstKeyword(p, "10 for i = 1 to 3\n20 next i\n");
  assert.ok(sent().includes("hints.json"), "the hover texts at the first hover");
  // Kept as the service worker answered them: a failure offline has its
  // whole report.
  await p.waitForFunction(async (r) => (await caches.match(r)) !== undefined && (await caches.match("hints.json")) !== undefined,
    {}, report);
  hostServer.rules.down = true;
  await p.reload({ waitUntil: "load" });
  await usable(p);
  assert.equal((await run(p, failing)).shown, h.message);
  await context.close();
  // A first failure offline, before the module was ever fetched: the code
  // and the line, and why no more.
  hostServer.rules.down = false;
  const fresh = await keptPage(hostServer);
  hostServer.rules.down = true;
  await fresh.p.reload({ waitUntil: "load" });
  await usable(fresh.p);
  assert.match((await run(fresh.p, failing)).shown, /^error 1 in line \d+ \(its full report is not at hand: /);
  await fresh.context.close();
  hostServer.close();
});

test("diagnostics wrap, the summary stays in sight, and characters beyond ASCII are quoted as written", async () => {
  const long = `10 print 1 + "${"a long literal that the check quotes, on and on ".repeat(3)}"\n`;
  let program = "";
  for (let n = 10; n <= 150; n += 10) program += `${n} print ${n} + "x"\n`;
  for (const [width, height] of [[1280, 900], [375, 667]]) {
    const { p, context } = await freshPage(width, height);
    for (const text of [long, program]) {
      await p.evaluate((t) => window.tesselPage.setProgram(t), text);
      await p.waitForFunction(() => document.querySelector("#diagnostics .summary") !== null &&
        document.querySelectorAll("#diagnostics .diagnostic").length > 0);
      // Each message whole: nothing cut or scrolled sideways.
      const cut = await p.$$eval("#diagnostics .diagnostic", (es) => es.filter((e) => e.scrollWidth > e.clientWidth + 1).length);
      assert.equal(cut, 0, `${width} px`);
      // The summary within the list's visible box.
      const [list, summary] = await p.evaluate(() => ["#diagnostics", "#diagnostics .summary"].map((q) => {
        const r = document.querySelector(q).getBoundingClientRect();
        return { top: r.top, bottom: r.bottom };
      }));
      assert.ok(summary.top >= list.top - 1 && summary.bottom <= list.bottom + 1, JSON.stringify({ width, list, summary }));
    }
    // Many messages: the list grows to a limit, then scrolls.
    const [listHeight, scrolled] = await p.$eval("#diagnostics", (e) => [e.clientHeight, e.scrollHeight > e.clientHeight]);
    assert.ok(listHeight > 12 * 16, `the list is ${listHeight} px high`);
    assert.ok(scrolled || width === 1280);
    await context.close();
  }
  const { p, context } = await freshPage();
  await p.evaluate(() => window.tesselPage.setProgram('10 print "\u00e9t\u00e9" + "b"\n'));
  await p.waitForFunction(() => document.querySelector("#diagnostics .diagnostic") !== null);
  const shown = await p.$eval("#diagnostics .diagnostic", (e) => e.textContent);
  const rows = shown.split("\n");
  assert.equal(rows[1], ' 1 | 10 print "\u00e9t\u00e9" + "b"', shown);
  // The caret under the "+", as written.
  assert.equal(rows[2].indexOf("^"), rows[1].indexOf("+"), shown);
  await context.close();
});

test("marks tell the truth: a pre-pass error's line, the current line of a step, nothing after a clean end", async () => {
  const { p, context } = await freshPage();
  // The row marked is the one of the line the report names.
  for (const [prePass, named] of [["10 print 1\n20 print 2\n30 goto 5\n40 print x\n50 print 5\n", 30],
    ["10 print 1\n20 print 2\n30 goto 5\n40 print X\n50 print 5\n", 40]]) {
    const r = await run(p, prePass);
    assert.equal(r.shown, host(prePass).message);
    assert.match(r.shown, new RegExp(`in line ${named}:`));
    await p.waitForFunction((n) => document.querySelector(".cm-error-line")?.textContent.startsWith(`${n} `), {}, named);
  }
  // A step: the line it stands before has a look of its own and an arrow.
  await p.evaluate(() => window.tesselPage.setProgram("10 a = 1\n20 b = 2\n"));
  await p.click("#step");
  await p.waitForFunction(() => /^Paused before line 10/.test(document.querySelector("#status").textContent));
  await p.waitForSelector(".cm-current-line");
  assert.equal(await p.$(".cm-error-line"), null);
  assert.equal(await p.$eval(".cm-current-line", (e) => e.textContent), "10 a = 1");
  assert.equal(await p.$$eval(".cm-current-marker", (es) => es.length), 1);
  for (const scheme of ["light", "dark"]) {
    await p.emulateMediaFeatures([{ name: "prefers-color-scheme", value: scheme }]);
    const current = await p.$eval(".cm-current-line", (e) => getComputedStyle(e).backgroundColor);
    assert.ok(![await cssColour(p, "--run-bg"), await cssColour(p, "--error-bg")].includes(current), scheme);
  }
  await p.click("#step");
  await p.waitForFunction(() => /^Paused before line 20/.test(document.querySelector("#status").textContent));
  await p.click("#step");
  await p.waitForFunction(() => /^ended cleanly/.test(document.querySelector("#status").textContent));
  assert.equal(await p.$$eval(".cm-current-line, .cm-error-line, .cm-current-marker", (es) => es.length), 0);
  // An edit while paused ends the run, says so; the next Step runs the new text.
  await p.click("#step");
  await p.waitForFunction(() => /^Paused before line 10/.test(document.querySelector("#status").textContent));
  await p.evaluate(() => window.tesselPage.setProgram("5 print 5\n"));
  await p.waitForFunction(() => /stepped run has ended/.test(document.querySelector("#status").textContent));
  assert.equal(await p.$eval("#stop", (e) => e.disabled), true);
  await p.click("#step");
  await p.waitForFunction(() => /^Paused before line 5/.test(document.querySelector("#status").textContent));
  await p.click("#stop");
  await stoppedStatus(p);
  // A stop says the line its mark shows.
  await p.$eval("#trace", (e) => {
    e.checked = true;
  });
  await p.evaluate(() => window.tesselPage.setProgram("10 a = a + 1\n20 goto 10\n"));
  await p.click("#run");
  await p.waitForFunction(() => /^running line/.test(document.querySelector("#trace-line").textContent));
  await p.click("#stop");
  const said = Number((await stoppedStatus(p)).match(/line (\d+)/)[1]);
  await p.waitForFunction((n) => document.querySelector(".cm-current-line")?.textContent.startsWith(`${n} `), {}, said);
  await context.close();
});

test("on a phone a step shows the controls and what the interpreter holds together; A− and A+ share a row", async () => {
  const { p, context } = await freshPage(375, 667);
  await p.evaluate(() => window.tesselPage.setProgram("10 a = 1\n20 b = 2\n"));
  await p.click("#step");
  await p.waitForFunction(() => /^Paused before line 10/.test(document.querySelector("#status").textContent));
  await p.$eval("#step", (e) => e.scrollIntoView({ block: "center" }));
  const inView = (q) => p.$eval(q, (e) => {
    const r = e.getBoundingClientRect();
    return r.top >= 0 && r.bottom <= window.innerHeight && r.height > 0;
  });
  assert.ok(await inView("#step"));
  assert.ok(await p.$eval("#state", (e) => {
    const r = e.getBoundingClientRect();
    return r.top < window.innerHeight && r.bottom > 0 && r.height > 40;
  }), "the state in sight");
  const [smaller, larger] = await p.$$eval("#font-smaller, #font-larger", (es) => es.map((e) => e.getBoundingClientRect().top));
  assert.equal(smaller, larger);
  await context.close();
});

// A paste into the editor, as the browser delivers one.
function paste(p, text) {
  return p.$eval(".cm-content", (e, t) => {
    e.focus();
    const data = new DataTransfer();
    data.setData("text/plain", t);
    e.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
  }, text);
}

test("a pasted lone CR stays as it was, and is refused as tessel-run refuses it; a CR LF is a line feed", async () => {
  const { p, context } = await freshPage();
  await p.evaluate(() => window.tesselPage.setProgram(""));
  const program = "10 print 1\r20 print 2\n";
  await paste(p, program);
  assert.equal(await p.evaluate(() => window.tesselPage.program()), program);
  const h = host(program);
  assert.notEqual(h.status, 0);
  const done = await p.evaluate(() => window.tesselPage.run());
  assert.equal(done.status, h.status);
  assert.equal(await p.$eval("#status", (e) => e.textContent), h.message);
  await p.waitForFunction(() => /carriage return/.test(document.querySelector("#diagnostics").textContent));
  await p.evaluate(() => window.tesselPage.setProgram(""));
  await paste(p, "10 print 1\r\n20 print 2\r\n");
  assert.equal(await p.evaluate(() => window.tesselPage.program()), "10 print 1\n20 print 2\n");
  await context.close();
});

// axe-core, as npm pins it, on a page as it stands: no finding of any impact.
async function axeFindings(p) {
  if (!(await p.evaluate(() => window.axe !== undefined)))
    await p.evaluate(readFileSync(require.resolve("axe-core/axe.min.js"), "utf8"));
  return p.evaluate(async () => {
    const r = await window.axe.run(document, { resultTypes: ["violations"] });
    return r.violations.map((v) => `${v.id} (${v.impact}): ${v.nodes.map((n) => n.target.join(" ")).join(", ")}`);
  });
}

test("axe finds nothing on the page in every state, nor on the reference page, in both themes", async () => {
  for (const scheme of ["light", "dark"]) {
    const { p, context } = await freshPage();
    await p.emulateMediaFeatures([{ name: "prefers-color-scheme", value: scheme }]);
    await p.waitForFunction(() => document.querySelector("#diagnostics .summary") !== null);
    assert.deepEqual(await axeFindings(p), [], `${scheme}, empty`);
    await p.evaluate(() => window.tesselPage.setProgram("10 print 1\n20 goto 10\n"));
    await p.$eval("#max-lines", (e) => {
      e.value = "999999999999";
    });
    await p.click("#run");
    await p.waitForFunction(() => window.tesselPage.output().length > 100);
    assert.deepEqual(await axeFindings(p), [], `${scheme}, running`);
    await p.click("#stop");
    await stoppedStatus(p);
    await p.evaluate(() => window.tesselPage.setProgram("10 a = 1\n20 b = 2\n"));
    await p.click("#step");
    await p.waitForFunction(() => /^Paused/.test(document.querySelector("#status").textContent));
    assert.deepEqual(await axeFindings(p), [], `${scheme}, paused`);
    await p.click("#stop");
    await stoppedStatus(p);
    await p.$eval("#max-lines", (e) => {
      e.value = "100000";
    });
    await run(p, "10 print 1 +\n");
    await p.waitForFunction(() => document.querySelector("#diagnostics .diagnostic") !== null);
    assert.deepEqual(await axeFindings(p), [], `${scheme}, failed`);
    await p.goto(`${base}reference.html`, { waitUntil: "load" });
    assert.deepEqual(await axeFindings(p), [], `${scheme}, the reference`);
    await context.close();
  }
});

test("the wording and details: counts, Copy, the Examples list, Max lines, a cut output, the manifest", async () => {
  const { p, context } = await freshPage();
  await context.overridePermissions(base, ["clipboard-read", "clipboard-write", "clipboard-sanitized-write"]);
  // Counts as tessel-run writes them, the same way everywhere.
  const bound = await run(p, "10 goto 10\n", 1000000);
  assert.equal(bound.shown, host("10 goto 10\n", "--max-lines", "1000000").message);
  assert.match(await p.$eval("#run-facts", (e) => e.textContent), /^1000000 lines run/);
  assert.equal((await run(p, "10 end\n", 100000)).shown, "ended cleanly after 1 line");
  // Copy with no output says so.
  await p.click("#output-clear");
  await p.click("#output-copy");
  await p.waitForFunction(() => document.querySelector("#status").textContent !== "ended cleanly after 1 line");
  assert.equal(await p.$eval("#status", (e) => e.textContent), "There is no output to copy.");
  // The Examples list names the example chosen, until it is edited.
  await p.waitForFunction(() => document.querySelector("#examples").options.length > 1);
  const example = await p.$eval("#examples", (e) => e.options[1].value);
  p.on("dialog", (d) => d.accept());
  await p.select("#examples", example);
  assert.equal(await p.$eval("#examples", (e) => e.selectedIndex), 1);
  await typeAtEnd(p, "\n");
  await p.waitForFunction(() => document.querySelector("#examples").selectedIndex === 0);
  // Max lines shows its twelve digits whole.
  await p.$eval("#max-lines", (e) => {
    e.value = "999999999999";
  });
  assert.ok(await p.$eval("#max-lines", (e) => e.scrollWidth <= e.clientWidth));
  // A cut output says its start was dropped.
  await p.$eval("#max-lines", (e) => {
    e.value = "100000";
  });
  const cut = await run(p, '10 for i = 1 to 30000\n20 print "0123456789"\n30 next i\n');
  assert.equal(cut.status, 0);
  assert.match(await p.$eval("#output-cut", (e) => (e.hidden ? "" : e.textContent)), /^The output's first \d+ bytes are dropped/);
  assert.ok(cut.output.length <= 256 * 1024);
  await run(p, '10 print "short"\n');
  assert.equal(await p.$eval("#output-cut", (e) => e.hidden), true);
  // The manifest has icons, and the page installs as an app.
  const manifest = JSON.parse(readFileSync(join(process.env.WEB_DIR, "manifest.json"), "utf8"));
  for (const size of ["192x192", "512x512"]) {
    const icon = manifest.icons.find((i) => i.sizes === size);
    assert.ok(icon, size);
    const drawn = await p.evaluate(async (src) => {
      const img = new Image();
      img.src = src;
      await img.decode();
      return `${img.naturalWidth}x${img.naturalHeight}`;
    }, icon.src);
    assert.equal(drawn, size);
  }
  await context.close();
  // (Installed from a window of the browser's own profile: an incognito one
  // installs nothing.)
  const q = await page();
  await q.evaluate(async () => {
    await navigator.serviceWorker.ready;
  });
  const cdp = await q.createCDPSession();
  const { installabilityErrors } = await cdp.send("Page.getInstallabilityErrors");
  assert.deepEqual(installabilityErrors, []);
  await q.close();
});

// ---- Editing: search and replace, line wrap, the REM toggle, Format, a jump's line ----

// Keys pressed together, the last of them pressed while the rest are held.
async function chord(p, ...keys) {
  for (const k of keys.slice(0, -1)) await p.keyboard.down(k);
  await p.keyboard.press(keys.at(-1));
  for (const k of keys.slice(0, -1).reverse()) await p.keyboard.up(k);
}

const searchChunk = () => Object.values(assets()).find((n) => n.startsWith("search."));
const fetchedNames = (p) => p.evaluate(() => performance.getEntriesByType("resource").map((e) => new URL(e.name).pathname.slice(1)));

test("search and replace: CodeMirror's panel, fetched at the first Ctrl+F and kept for offline; Replace all is one undo", async () => {
  const hostServer = await ruledHost();
  const { p, context } = await keptPage(hostServer);
  assert.ok(!hostServer.sent.some((s) => s.name === searchChunk()), "the first visit carries no search");
  // (The service worker keeps what a page asks for once it controls the
  // page: from the second visit on.)
  await p.reload({ waitUntil: "load" });
  await usable(p);
  assert.ok(!(await fetchedNames(p)).includes(searchChunk()));
  await p.evaluate(() => window.tesselPage.setProgram('10 print "a"\n20 print "b"\n30 goto 10\n'));
  await p.click(".cm-content");
  await chord(p, "Control", "f");
  await p.waitForSelector(".cm-search input[name=search]");
  assert.ok((await fetchedNames(p)).includes(searchChunk()));
  assert.equal(await p.evaluate(() => document.activeElement.getAttribute("name")), "search", "the find field has the focus");
  await p.keyboard.type("print");
  await p.waitForFunction(() => document.querySelectorAll(".cm-searchMatch").length === 2);
  await p.focus(".cm-search input[name=replace]");
  await p.keyboard.type("PRINT");
  await p.click(".cm-search button[name=replaceAll]");
  assert.equal(await p.evaluate(() => window.tesselPage.program()), '10 PRINT "a"\n20 PRINT "b"\n30 goto 10\n');
  // Escape closes the panel; one Undo takes the whole replacement back.
  await p.focus(".cm-search input[name=search]");
  await p.keyboard.press("Escape");
  await p.waitForFunction(() => document.querySelector(".cm-search") === null);
  await chord(p, "Control", "z");
  assert.equal(await p.evaluate(() => window.tesselPage.program()), '10 print "a"\n20 print "b"\n30 goto 10\n');
  // The chunk, asked for once, is kept: with no network, Find still opens it.
  await p.waitForFunction(async (name) => (await caches.match(name)) !== undefined, {}, searchChunk());
  hostServer.rules.down = true;
  await p.reload({ waitUntil: "load" });
  await usable(p);
  await p.click("#find");
  await p.waitForSelector(".cm-search input[name=search]");
  await context.close();
  hostServer.close();
});

test("line wrap: a toggle that wraps the editor's long lines, kept with the settings", async () => {
  const { p, context } = await freshPage(1280, 900);
  await p.evaluate(() => window.tesselPage.setProgram(`10 print "${"a long line, ".repeat(20)}"\n`));
  const sideways = () => p.$eval(".cm-scroller", (e) => e.scrollWidth > e.clientWidth + 1);
  assert.equal(await p.$eval("#wrap", (e) => e.checked), false);
  assert.equal(await sideways(), true);
  await p.click("#wrap");
  await p.waitForSelector(".cm-content.cm-lineWrapping");
  assert.equal(await sideways(), false);
  await p.reload({ waitUntil: "load" });
  await p.waitForFunction(() => window.tesselPage !== undefined);
  assert.equal(await p.$eval("#wrap", (e) => e.checked), true);
  assert.ok(await p.$(".cm-content.cm-lineWrapping"));
  await p.click("#wrap");
  assert.equal(await p.$(".cm-content.cm-lineWrapping"), null);
  await context.close();
});

test("Comment puts REM after each selected line's number or takes it away, as one undoable change", async () => {
  const { p, context } = await freshPage();
  // [program, the selection's [from, to) (the end counted from the end of the
  // text when negative), what one toggle makes of it]
  const cases = [
    ["10 print 1\n20 print 2\n", [0, -1], "10 rem print 1\n20 rem print 2\n"],
    ["10 rem print 1\n20 rem print 2\n", [0, -1], "10 print 1\n20 print 2\n"],
    // A REM line of one's own: alone it loses its REM; among other lines it
    // gets a second, which the next toggle takes away.
    ["10 rem a note\n", [5, 5], "10 a note\n"],
    ["10 rem a note\n20 print 2\n", [0, -1], "10 rem rem a note\n20 rem print 2\n"],
    ["10 REM upper\n20 rEm\n", [0, -1], "10 upper\n20 \n"],
    // Rows without a number stay as they are.
    ["10 print 1\n\nprint 2\n20 end\n", [0, -1], "10 rem print 1\n\nprint 2\n20 rem end\n"],
    // A selection that ends at a row's start leaves that row alone.
    ["10 print 1\n20 print 2\n", [0, 11], "10 rem print 1\n20 print 2\n"],
    ["10   print 1\n", [0, 0], "10   rem print 1\n"],
  ];
  for (const [program, [from, to], expected] of cases) {
    await p.evaluate((t) => window.tesselPage.setProgram(t), program);
    await p.evaluate((a, b) => window.tesselPage.select(a, b), from, to < 0 ? program.length + to + 1 : to);
    await p.focus(".cm-content");
    await chord(p, "Control", "/");
    assert.equal(await p.evaluate(() => window.tesselPage.program()), expected, program);
    await chord(p, "Control", "z");
    assert.equal(await p.evaluate(() => window.tesselPage.program()), program, `undone: ${program}`);
  }
  // Twice is nothing; the button does the same as the key.
  const program = "10 print 1\n20 rem x\n30 end\n";
  await p.evaluate((t) => window.tesselPage.setProgram(t), program);
  await p.evaluate((n) => window.tesselPage.select(0, n), program.length);
  await p.click("#comment");
  assert.equal(await p.evaluate(() => window.tesselPage.program()), "10 rem print 1\n20 rem rem x\n30 rem end\n");
  await p.click("#comment");
  assert.equal(await p.evaluate(() => window.tesselPage.program()), program);
  // No numbered line: nothing changes, and the status says why.
  await p.evaluate(() => window.tesselPage.setProgram("\n\n"));
  await p.click("#comment");
  assert.equal(await p.evaluate(() => window.tesselPage.program()), "\n\n");
  assert.match(await p.$eval("#status", (e) => e.textContent), /^No line with a number is selected/);
  await context.close();
});

// tessel-renumber's answer for a program, given as the page's program.bas.
function renumbered(program) {
  const path = join(work, "program.bas");
  writeFileSync(path, program);
  const r = spawnSync(process.env.TESSEL_RENUMBER, ["program.bas"], { cwd: work });
  return { status: r.status, text: r.stdout.toString("utf8"), message: r.stderr.toString("utf8").trimEnd() };
}

test("Format is tessel-renumber's, as one undoable change; a program it refuses stays, with its reason", async () => {
  const { p, context } = await freshPage();
  const programs = [
    readFileSync(join(process.env.SOURCE_DIR, "examples", "counting.bas"), "utf8"),
    "5 print 1\n7 gosub 30\n8 goto 5\n30 print \"sub\"\n35 return\n",
    "1 if 1 then goto 3 else gosub 2\n2 return\n3 end\n",
    "3 print 1\n3 print 2\n4 goto 3\n",
    "9 rem goto 1\n10 print \"goto 1\"\n",
    "10 print \"\u00e9t\u00e9\"\n5 goto 10\n",
    "10 print 1\n20 end\n",
    // Refused.
    "10 print 1 +\n",
    "10 goto a\n",
    "0 print 1\n",
    "1 a=1\n".repeat(170),
  ];
  for (const program of programs) {
    const h = renumbered(program);
    await p.evaluate((t) => window.tesselPage.setProgram(t), program);
    await p.evaluate(() => {
      document.querySelector("#status").textContent = "";
    });
    await p.click("#format");
    await p.waitForFunction(() => document.querySelector("#status").textContent !== "");
    const status = await p.$eval("#status", (e) => e.textContent);
    if (h.status === 0) {
      assert.equal(await p.evaluate(() => window.tesselPage.program()), h.text, program);
      if (h.text !== program) {
        await p.focus(".cm-content");
        await chord(p, "Control", "z");
        assert.equal(await p.evaluate(() => window.tesselPage.program()), program, `undone: ${program}`);
      } else {
        assert.match(status, /^Format changes nothing/);
      }
    } else {
      assert.equal(await p.evaluate(() => window.tesselPage.program()), program, program);
      assert.equal(status, `Format leaves the program as it is: ${h.message.replace(/^tessel-renumber: /, "")}`);
      assert.ok(await p.$eval("#status", (e) => e.classList.contains("failed")));
    }
  }
  // The cursor keeps its place in the text around the numbers, and
  // Shift+Alt+F formats too.
  await p.evaluate(() => window.tesselPage.setProgram("5 print 1\n7 goto 5\n"));
  await p.evaluate(() => window.tesselPage.select(14));
  await p.focus(".cm-content");
  await chord(p, "Shift", "Alt", "f");
  await p.waitForFunction(() => window.tesselPage.program() === "10 print 1\n20 goto 10\n");
  assert.deepEqual(await p.evaluate(() => window.tesselPage.selection()), [16, 16]);
  await context.close();
});

test("F12 or Ctrl+click on a GOTO or GOSUB goes to the line it names; a target that is no line says so", async () => {
  const { p, context } = await freshPage();
  const program = '10 gosub 100\n20 if 1 then goto 10 else goto 99\n30 print "goto 20"\n40 goto a\n100 return\n';
  await p.evaluate((t) => window.tesselPage.setProgram(t), program);
  const row = () => p.evaluate(() => {
    const [, head] = window.tesselPage.selection();
    return window.tesselPage.program().slice(0, head).split("\n").length;
  });
  const status = () => p.$eval("#status", (e) => e.textContent);
  // [where the cursor stands, the row it goes to, or what the status says]
  const cases = [
    [program.indexOf("100"), 5],
    [program.indexOf("gosub"), 5],
    [program.indexOf("goto 10") + 6, 1],
    [program.indexOf("goto 99") + 5, /^GOTO 99: no line 99/],
    [program.indexOf("goto a") + 5, /^This GOTO's target is no plain line number/],
    [program.indexOf('"goto 20"') + 7, /^No GOTO or GOSUB stands there/],
  ];
  for (const [at, expected] of cases) {
    await p.evaluate((n) => window.tesselPage.select(n), at);
    await p.focus(".cm-content");
    await p.evaluate(() => {
      document.querySelector("#status").textContent = "";
    });
    await p.keyboard.press("F12");
    await p.waitForFunction(() => document.querySelector("#status").textContent !== "");
    if (typeof expected === "number") assert.equal(await row(), expected, `from ${at}`);
    else {
      assert.match(await status(), expected);
      assert.deepEqual(await p.evaluate(() => window.tesselPage.selection()), [at, at], "the cursor stays");
    }
  }
  // Ctrl+click on the number after GOSUB.
  await p.evaluate(() => window.tesselPage.select(0));
  const box = await p.evaluate(() => {
    const line = document.querySelectorAll(".cm-line")[0];
    const number = [...line.querySelectorAll(".tok-number")].find((e) => e.textContent === "100");
    const r = number.getBoundingClientRect();
    return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
  });
  await p.keyboard.down("Control");
  await p.mouse.click(box.x, box.y);
  await p.keyboard.up("Control");
  await p.waitForFunction(() => window.tesselPage.selection()[1] === window.tesselPage.program().indexOf("100 return"));
  await context.close();
});

test("the editing controls: named, reached by Tab after the run's and the debugger's, listed in Keys; axe finds nothing with search open", async () => {
  const { p, context } = await freshPage();
  await p.focus("#run-to-cursor");
  const order = [];
  for (let i = 0; i < 4; ++i) {
    await p.keyboard.press("Tab");
    order.push(await p.evaluate(() => document.activeElement.id));
  }
  assert.deepEqual(order, ["find", "comment", "format", "wrap"]);
  const names = await p.evaluate(() => ["find", "comment", "format"].map((id) => document.getElementById(id).textContent)
    .concat(document.getElementById("wrap").closest("label").textContent.trim()));
  assert.deepEqual(names, ["Find", "Comment", "Format", "Wrap lines"]);
  await p.click("#keys-toggle");
  const listed = await p.$eval("#keys", (e) => e.textContent);
  for (const key of ["F", "/", "F12", "F3", "Find and replace", "Comment", "Format", "GOTO or GOSUB"])
    assert.ok(listed.includes(key), key);
  for (const scheme of ["light", "dark"]) {
    await p.emulateMediaFeatures([{ name: "prefers-color-scheme", value: scheme }]);
    await p.evaluate(() => window.tesselPage.setProgram("10 print 1\n20 goto 10\n"));
    await p.click("#find");
    await p.waitForSelector(".cm-search input[name=search]");
    await p.keyboard.type("print");
    await p.waitForSelector(".cm-searchMatch");
    assert.deepEqual(await axeFindings(p), [], scheme);
  }
  await p.screenshot({ path: join(process.env.SOURCE_DIR, "build", "screenshots", "search-dark.png") });
  await context.close();
});

// ---- The reference page: its contents, its examples' kinds, and Try it -------------------

// The reference's examples as its own test reads them (language_doc_test.py):
// [row, program, [[kind, status, text], ...]], the program as a file holds it.
function referenceExamples() {
  const read = "import json, sys; sys.path.insert(0, sys.argv[1]); import language_doc_test as d; print(json.dumps(d.examples()))";
  return JSON.parse(execFileSync("python3", ["-c", read, join(process.env.SOURCE_DIR, "tests", "tools")], { encoding: "utf8" }));
}

async function referencePage(width = 1280, height = 900, context = browser) {
  const p = await blankPage(context);
  await p.setViewport({ width, height });
  await p.goto(`${base}reference.html`, { waitUntil: "load" });
  return p;
}

test("the reference's contents list every part, nested, and each link lands on its heading", async () => {
  const hints = JSON.parse(readFileSync(join(process.env.WEB_DIR, "hints.json"), "utf8"));
  for (const [width, height] of [[1280, 900], [375, 800]]) {
    const p = await referencePage(width, height);
    // Every heading under the title, in order, at the depth of its level.
    const listed = await p.$$eval(".contents a", (as) => as.map((a) => {
      let depth = 0;
      for (let e = a.parentElement; !e.matches(".contents"); e = e.parentElement) depth += e.matches("ol") ? 1 : 0;
      return `${depth} ${a.getAttribute("href")}`;
    }));
    const headings = await p.$$eval("main :is(h2, h3, h4, h5, h6)", (hs) => hs.map((h) => `${Number(h.tagName[1]) - 1} #${h.id}`));
    assert.deepEqual(listed, headings, `${width} px`);
    assert.ok(listed.some((l) => l.startsWith("2 ")), "a part's own parts nest under it");
    // The hover text's links are headings the contents name.
    for (const { section } of Object.values(hints)) assert.ok(listed.some((l) => l.endsWith(` #${section}`)), section);
    for (const link of listed.map((l) => l.split(" ")[1])) {
      await p.click(`.contents a[href="${link}"]`);
      await p.waitForFunction((l) => location.hash === l, {}, link);
      // At the top of the window, or in sight where the page ends too soon
      // for it to scroll there.
      const at = await p.evaluate((id) => {
        const h = document.getElementById(id);
        return { top: h.getBoundingClientRect().top, height: innerHeight,
          bottom: scrollY + innerHeight >= document.documentElement.scrollHeight - 1, target: h.matches(":target") };
      }, link.slice(1));
      assert.ok(at.target, link);
      assert.ok(at.top >= 0 && at.top < at.height && (at.top <= 20 || at.bottom), `${width} px, ${link}: ${JSON.stringify(at)}`);
    }
    await p.close();
  }
});

test("the reference's blocks are labelled and framed by kind, and only a program's has Try it", async () => {
  const p = await referencePage();
  const blocks = await p.$$eval("main figure.block", (fs) => fs.map((f) => ({
    kind: [...f.classList].find((c) => c !== "block"),
    label: f.querySelector("figcaption").textContent,
    text: f.querySelector("pre").textContent,
    tries: [...f.querySelectorAll("a")].map((a) => ({ text: a.textContent, href: a.getAttribute("href") })),
    frame: ((s) => `${s.borderLeftStyle} ${s.borderLeftWidth} ${s.borderTopStyle}`)(getComputedStyle(f.querySelector("pre"))),
  })));
  // Every block of the reference is an example's, in the docs test's order
  // and of its kinds: a program and what it gives.
  assert.equal(await p.$$eval("main pre", (ps) => ps.length), blocks.length);
  const expected = referenceExamples().flatMap(([, program, after]) => [
    { kind: "program", text: program.replace(/\n$/, ""), program },
    ...after.map(([kind, status, text]) => ({ kind, status, text: text.replace(/\n$/, "") })),
  ]);
  assert.deepEqual(blocks.map((b) => [b.kind, b.text]), expected.map((e) => [e.kind, e.text]));
  const frames = {};
  blocks.forEach((b, i) => {
    const e = expected[i];
    if (e.kind === "program") {
      // Its one link opens exactly the program's text, as a share link does.
      assert.equal(b.tries.length, 1, b.text);
      assert.equal(b.tries[0].text, "Try it");
      const m = b.tries[0].href.match(/^\.\/#program=([A-Za-z0-9_-]+)$/);
      assert.equal(Buffer.from(m[1], "base64url").toString("utf8"), e.program);
      assert.match(b.label, e.program.endsWith("\n") ? /^Program$/ : /^Program, its last line with no line feed$/);
    } else {
      assert.deepEqual(b.tries, [], `${e.kind}: ${b.text}`);
      const word = { output: "Output", report: "Report", check: "Check" }[e.kind];
      assert.equal(b.label, e.kind === "output" ? word : `${word}, exit status ${e.status}`);
    }
    frames[b.kind] ??= new Set();
    frames[b.kind].add(b.frame);
  });
  // Each kind has one frame of its own, told apart by its line's style and
  // width, not by colour alone.
  const kinds = ["program", "output", "report"];
  for (const k of kinds) assert.equal(frames[k].size, 1, k);
  assert.equal(new Set(kinds.map((k) => [...frames[k]][0])).size, kinds.length, JSON.stringify(kinds.map((k) => [...frames[k]])));
  await p.close();
});

test("Try it opens an example in the editor exactly, and it runs there as tessel-run runs it", async () => {
  const context = await browser.createBrowserContext();
  const p = await referencePage(1280, 900, context);
  // The work the last example left: the page asks before it replaces it.
  p.on("dialog", (d) => d.accept());
  const programs = referenceExamples().map(([, program]) => program);
  for (const [i, program] of programs.entries()) {
    if (i > 0) await p.goto(`${base}reference.html`, { waitUntil: "load" });
    const link = (await p.$$("main a.try"))[i];
    // By the keyboard: the link takes the focus and Enter follows it.
    await link.focus();
    await Promise.all([p.waitForNavigation({ waitUntil: "load" }), p.keyboard.press("Enter")]);
    await p.waitForFunction((t) => window.tesselPage?.program() === t, {}, program);
    const done = await p.evaluate(() => window.tesselPage.run());
    const h = host(program);
    assert.equal(await p.evaluate(() => window.tesselPage.output()), h.output, program);
    assert.equal(done.status, h.status, program);
    if (h.status !== 0) assert.equal(await p.$eval("#status", (e) => e.textContent), h.message, program);
  }
  await context.close();
});

test("the reference is reached by the keyboard alone, and axe finds nothing on it on a phone either", async () => {
  const p = await referencePage();
  // From the top: the skip link first, and it takes the keyboard past the
  // contents to the text.
  await p.keyboard.press("Tab");
  assert.equal(await p.evaluate(() => document.activeElement.textContent), "Skip the contents");
  assert.ok(await p.evaluate(() => document.activeElement.getBoundingClientRect().width > 1));
  await p.keyboard.press("Enter");
  await p.keyboard.press("Tab");
  assert.ok(await p.evaluate(() => document.activeElement.closest("main") !== null));
  // Every link and block is in the Tab order.
  const tabbable = await p.$$eval("main a, main pre, main table, .contents a", (es) => es.filter((e) => e.tabIndex < 0).length);
  assert.equal(tabbable, 0);
  await p.close();
  for (const scheme of ["light", "dark"]) {
    const q = await referencePage(375, 800);
    await q.emulateMediaFeatures([{ name: "prefers-color-scheme", value: scheme }]);
    assert.deepEqual(await axeFindings(q), [], `${scheme}, 375 px`);
    // A part opened from the contents, the Try it link with the focus.
    await (await q.$$(".contents a")).at(-1).click();
    await q.focus("main a.try");
    assert.deepEqual(await axeFindings(q), [], `${scheme}, 375 px, a part opened`);
    await q.close();
  }
});

test("the reference is no part of the first visit, and once read it is there offline, styled", async () => {
  const hostServer = await ruledHost();
  const { p, context } = await keptPage(hostServer);
  const names = () => hostServer.sent.map((s) => s.name);
  assert.deepEqual(names().filter((n) => n.startsWith("reference.")), []);
  await p.goto(`${hostServer.url}reference.html`, { waitUntil: "load" });
  for (const name of ["reference.html", "reference.css"]) assert.ok(names().includes(name), name);
  await p.waitForFunction(async () => (await caches.match("reference.html")) !== undefined &&
    (await caches.match("reference.css")) !== undefined);
  hostServer.rules.down = true;
  await p.reload({ waitUntil: "load" });
  assert.equal(await p.$eval("main figure.program pre", (e) => getComputedStyle(e).borderLeftStyle), "solid");
  assert.ok((await p.$$("main a.try")).length > 0);
  await context.close();
  hostServer.close();
});

// ---- The debugger: breakpoints, step over and out, what a step changed -----------------

// A session of tessel-dap (the host build's, beside tessel-run), which runs
// the same debugger core on the host's interpreter: what it answers at each
// stop is what the page's panel must show.
async function dapSession(program, rows) {
  const path = join(work, "dap.bas");
  writeFileSync(path, program);
  const dap = spawn(join(process.env.TESSEL_RUN, "..", "tessel-dap"), [], { stdio: ["pipe", "pipe", "inherit"] });
  let buffer = Buffer.alloc(0);
  const waiting = [];
  const seen = [];
  dap.stdout.on("data", (chunk) => {
    buffer = Buffer.concat([buffer, chunk]);
    for (;;) {
      const head = buffer.indexOf("\r\n\r\n");
      if (head < 0) return;
      const length = Number(buffer.subarray(0, head).toString().match(/Content-Length: (\d+)/)[1]);
      if (buffer.length < head + 4 + length) return;
      seen.push(JSON.parse(buffer.subarray(head + 4, head + 4 + length).toString()));
      buffer = buffer.subarray(head + 4 + length);
      for (const w of waiting.splice(0)) w();
    }
  });
  let seq = 0;
  const next = async (match) => {
    for (;;) {
      const i = seen.findIndex(match);
      if (i >= 0) return seen.splice(i, 1)[0];
      await new Promise((r) => waiting.push(r));
    }
  };
  const ask = async (command, args = {}) => {
    const body = JSON.stringify({ seq: ++seq, type: "request", command, arguments: args });
    dap.stdin.write(`Content-Length: ${Buffer.byteLength(body)}\r\n\r\n${body}`);
    const answer = await next((m) => m.type === "response" && m.request_seq === seq);
    assert.ok(answer.success, `${command}: ${answer.message}`);
    return answer.body;
  };
  await ask("initialize", { adapterID: "tessel" });
  await ask("launch", { program: path, target: "host" });
  await ask("setBreakpoints", { source: { path }, breakpoints: rows.map((line) => ({ line })) });
  await ask("configurationDone");
  // Where the session stands: the line, the frames' lines and the variables.
  const stop = async () => {
    const stopped = await next((m) => m.event === "stopped" || m.event === "terminated");
    if (stopped.event === "terminated") return null;
    const frames = (await ask("stackTrace", { threadId: 1 })).stackFrames.map((f) => f.name);
    const values = [];
    for (const name of "abcdefghijklmnopqrstuvwxyz") values.push((await ask("evaluate", { expression: name })).result);
    return { reason: stopped.body.reason, frames, values };
  };
  return {
    stop,
    resume: async (mode) => {
      await ask({ run: "continue", over: "next", out: "stepOut", step: "stepIn" }[mode], { threadId: 1 });
      return stop();
    },
    close: () => dap.kill(),
  };
}

// The page's stop: the line of its status, its frames, its numbers.
async function pageStop(p) {
  await p.waitForFunction(() => /^Paused|ended|stopped/.test(document.querySelector("#status").textContent));
  return p.evaluate(() => {
    const status = document.querySelector("#status").textContent;
    const m = status.match(/^Paused before line (\d+)( \(breakpoint\))?/);
    if (!m) return null;
    const numbers = {};
    const part = [...document.querySelectorAll("#state-body .state-part")].find((s) => s.querySelector("h3").textContent === "Numbers");
    for (const dt of part.querySelectorAll("dt")) numbers[dt.textContent.replace("◆", "")] = dt.nextElementSibling.firstChild.textContent;
    const frames = [...document.querySelectorAll("#state-body .frames")][0];
    return {
      line: Number(m[1]), breakpoint: m[2] !== undefined,
      frames: [...frames.querySelectorAll("button")].map((b) => b.textContent),
      numbers,
      changed: [...part.querySelectorAll("dt.changed")].map((dt) => dt.textContent.replace("◆", "")),
    };
  });
}

// Clicks beside a row (from 1) of the editor: in the breakpoints' gutter,
// or, before the debugger's module has brought it, on the row's number.
async function clickGutter(p, row) {
  const count = () => p.$$eval(".cm-breakpoint-marker", (m) => m.length);
  const was = await count();
  const at = await p.evaluate((r) => {
    const line = document.querySelectorAll(".cm-content .cm-line")[r - 1].getBoundingClientRect();
    const gutter = (document.querySelector(".cm-breakpoint-gutter") ?? document.querySelector(".cm-lineNumbers")).getBoundingClientRect();
    return { x: gutter.left + gutter.width / 2, y: line.top + line.height / 2 };
  }, row);
  await p.mouse.click(at.x, at.y);
  await p.waitForFunction((n) => document.querySelectorAll(".cm-breakpoint-marker").length !== n, {}, was);
}

async function clearStatus(p) {
  await p.evaluate(() => {
    document.querySelector("#status").textContent = "";
  });
}

test("the debugger stops where tessel-run --trace says, and shows what tessel-dap shows there", async () => {
  const { p, context } = await freshPage();
  const program = readFileSync(join(process.env.SOURCE_DIR, "examples", "subroutines.bas"), "utf8");
  await p.evaluate((text) => window.tesselPage.setProgram(text), program);
  const rows = program.split("\n");
  const rowOf = (line) => rows.findIndex((r) => r.startsWith(`${line} `)) + 1;
  // Breakpoints on the GOSUB's target (the first by its number, which
  // brings the debugger's module) and in its loop, by their gutter.
  assert.equal(await p.$(".cm-breakpoint-gutter"), null);
  await clickGutter(p, rowOf(100));
  assert.notEqual(await p.$(".cm-breakpoint-gutter"), null);
  await clickGutter(p, rowOf(140));
  assert.deepEqual(await p.evaluate(() => window.tesselPage.breakpoints()), [100, 140]);
  const trace = host(program, "--trace");
  const path = join(work, "p.bas");
  writeFileSync(path, program);
  const lines = spawnSync(process.env.TESSEL_RUN, ["--trace", path]).stderr.toString().trim().split("\n").map(Number);
  assert.equal(trace.status, 0);
  // What the trace says of each stop: a breakpoint's next run of its line;
  // over, the next line at the depth or above; out, the next line above.
  const depths = [];
  let depth = 0;
  for (const line of lines) {
    depths.push(depth);
    depth += line === 40 ? 1 : line === 170 ? -1 : 0;
  }
  const expected = (at, mode) => {
    for (let j = at + 1; j < lines.length; ++j) {
      if ([100, 140].includes(lines[j]) || (mode === "over" && depths[j] <= depths[at]) ||
        (mode === "out" && depths[j] < depths[at]))
        return j;
    }
    return lines.length;
  };
  const dap = await dapSession(program, [rowOf(100), rowOf(140)]);
  const buttons = { run: "#run", over: "#step-over", out: "#step-out" };
  let at = -1;
  let previous = null;
  let dapStop = await dap.stop();
  await p.click("#run");
  for (const mode of [null, "run", "out", "over", "over", "run", "out", "out"]) {
    if (mode) {
      await clearStatus(p);
      await p.click(buttons[mode]);
      dapStop = await dap.resume(mode);
    }
    const shown = await pageStop(p);
    const j = at < 0 ? lines.indexOf(100) : expected(at, mode);
    assert.equal(shown.line, lines[j], `${mode} from ${lines[at]}`);
    assert.equal(shown.breakpoint, [100, 140].includes(lines[j]) && dapStop.reason === "breakpoint");
    // The same values as tessel-dap's, and the same frames, newest first.
    for (const [i, v] of dapStop.values.entries()) assert.equal(shown.numbers[String.fromCharCode(97 + i)], v);
    assert.deepEqual(shown.frames.map((f) => f.match(/^line (\d+)/)[1]), dapStop.frames.map((f) => f.match(/\d+/)[0]));
    // Marked as changed: exactly what differs from the stop before.
    if (previous) {
      const changed = Object.keys(shown.numbers).filter((n) => shown.numbers[n] !== previous.numbers[n]);
      assert.deepEqual(shown.changed, changed);
    }
    previous = shown;
    at = j;
  }
  dap.close();
  // Hide zeros shows only the variables in use.
  await p.click("#hide-zeros");
  const names = await p.$$eval("#state-body .state-part:first-child dt", (dts) => dts.map((d) => d.textContent.replace("◆", "")));
  assert.deepEqual(names.sort(), ["c", "p", "r"]);
  // A frame's line takes the editor's cursor there.
  await p.evaluate(() => [...document.querySelectorAll("#state-body .frames button")].at(-1).click());
  await p.waitForFunction(() => document.activeElement?.classList.contains("cm-content"));
  assert.equal(await p.evaluate(() => {
    const s = window.getSelection();
    return s.anchorNode.parentElement.closest(".cm-line").textContent;
  }), "40 gosub 100");
  await p.click("#stop");
  await stoppedStatus(p);
  await context.close();
});

test("breakpoints: F9 on the cursor's row, moved with edits, kept with the work; Run to cursor; F10 and Shift+F11", async () => {
  const { p, context } = await freshPage();
  await p.evaluate(() => window.tesselPage.setProgram("10 a = 1\n20 gosub 100\n30 a = 3\n40 end\n100 b = 2\n110 return\n"));
  // F9 on the cursor's row (the second), and a line typed above it moves it.
  await p.click(".cm-content");
  await p.keyboard.down("Control");
  await p.keyboard.press("Home");
  await p.keyboard.up("Control");
  await p.keyboard.press("ArrowDown");
  await p.keyboard.press("F9");
  await p.waitForFunction(() => document.querySelector(".cm-breakpoint-marker") !== null);
  assert.deepEqual(await p.evaluate(() => window.tesselPage.breakpoints()), [20]);
  await p.keyboard.press("ArrowUp");
  await p.keyboard.press("Home");
  await p.keyboard.type("5 c = 5\n");
  assert.deepEqual(await p.evaluate(() => window.tesselPage.breakpoints()), [20]);
  assert.equal(await p.$$eval(".cm-breakpoint-marker", (m) => m.length), 1);
  // Kept with the work: a reload has them on the same rows.
  await p.waitForFunction(() => localStorage.getItem("tessel.breakpoints") === "[3]");
  await p.reload({ waitUntil: "load" });
  await p.waitForFunction(() => window.tesselPage !== undefined && document.querySelector(".cm-breakpoint-marker") !== null);
  assert.deepEqual(await p.evaluate(() => window.tesselPage.breakpoints()), [20]);
  // Run stops at it, F10 runs the GOSUB whole.
  await p.click("#run");
  assert.equal((await pageStop(p)).line, 20);
  await clearStatus(p);
  await p.keyboard.press("F10");
  assert.equal((await pageStop(p)).line, 30);
  // Run to cursor from the start: the cursor's row is the subroutine's RETURN.
  await p.click("#stop");
  await stoppedStatus(p);
  await p.evaluate(() => window.tesselPage.setProgram("10 gosub 100\n20 a = 3\n30 end\n100 b = 2\n110 return\n"));
  await p.click(".cm-content");
  await p.keyboard.down("Control");
  await p.keyboard.press("Home");
  await p.keyboard.up("Control");
  for (let i = 0; i < 4; ++i) await p.keyboard.press("ArrowDown");
  await p.click("#run-to-cursor");
  assert.equal((await pageStop(p)).line, 110);
  assert.match(await p.$eval("#status", (e) => e.textContent), /^Paused before line 110 \(the cursor's line\)/);
  assert.deepEqual((await pageStop(p)).frames, ["line 110: here", "line 10: GOSUB, returns to line 20"]);
  // Step out from the subroutine, by the key, stops at the RETURN's line; the
  // button that held the focus keeps it, and the key runs again from there.
  await clearStatus(p);
  await p.focus("#step-out");
  await p.keyboard.down("Shift");
  await p.keyboard.press("F11");
  await p.keyboard.up("Shift");
  assert.equal((await pageStop(p)).line, 20);
  assert.equal(await p.evaluate(() => document.activeElement.id), "step-out");
  // The Keys panel lists them.
  await p.click("#keys-toggle");
  const keys = await p.$eval("#keys", (e) => e.innerText);
  for (const key of [/F9\s+A breakpoint/, /F10\s+Step over/, /Shift \+ F11\s+Step out/, /F10\s+Run to the cursor/])
    assert.match(keys, key);
  await context.close();
});

test("axe finds nothing with the debugger paused at a breakpoint, in both themes; screenshots of it", async () => {
  const dir = join(process.env.SOURCE_DIR, "build", "screenshots");
  mkdirSync(dir, { recursive: true });
  const program = readFileSync(join(process.env.SOURCE_DIR, "examples", "subroutines.bas"), "utf8");
  const row = program.split("\n").findIndex((r) => r.startsWith("140 ")) + 1;
  for (const [name, width, height] of [["debugger-desktop", 1280, 800], ["debugger-phone", 375, 812]]) {
    for (const scheme of ["light", "dark"]) {
      const { p, context } = await freshPage(width, height);
      await p.emulateMediaFeatures([{ name: "prefers-color-scheme", value: scheme }]);
      await p.evaluate((text) => window.tesselPage.setProgram(text), program);
      await clickGutter(p, row);
      await p.click("#run");
      await pageStop(p);
      await clearStatus(p);
      await p.click("#run");
      await pageStop(p);
      // The second stop marks what the loop changed.
      await p.waitForFunction(() => document.querySelector("#state-body dt.changed") !== null);
      assert.deepEqual(await axeFindings(p), [], `${name}, ${scheme}, paused at a breakpoint`);
      await p.screenshot({ path: join(dir, `${name}-${scheme}.png`) });
      await context.close();
    }
  }
});
