"""The README's editor set-ups for tessel-lsp: the Neovim one run as the
README prints it, in a headless Neovim (0.7 or later) whose own client talks
to the server; the others read as their editors read them (JSON, JavaScript,
TOML, Emacs Lisp) and held to what they must name.

Run by CTest as editors_test.py BUILD_DIR TEST, or --list to name the tests."""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import tomllib
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from script_support import ROOT, WAIT  # noqa: E402
import script_support  # noqa: E402

BUILD = None  # set from the command line
# The section of the README that holds the set-ups, one "#### EDITOR" heading
# each, and the headings in it that are no editor's set-up.
SECTION = "### In your editor: tessel-lsp"
NOT_SET_UPS = {"Highlighting"}
# The debugger's set-ups: each editor's block is the file of editors/ it names.
DEBUGGER_SECTION = "### Debug in your editor: tessel-dap"
DEBUGGER_FILES = {"Neovim (nvim-dap)": ("lua", "nvim/tessel-dap.lua"), "Emacs (dap-mode)": ("elisp", "emacs/tessel-dap.el"),
                  "Helix": ("toml", "helix/languages.toml")}


def grammar_path():
    """The TextMate grammar the build wrote."""
    return os.path.join(BUILD, "generated", "editors", "textmate", "tessel-basic.tmLanguage.json")


PROGRAM = '10 gosub 40\n20 goto 60\n30 print 1 +\n40 print "sub"\n50 return\n60 end\n'


def set_ups(heading=SECTION):
    """{editor: [(language, text)]}: the fenced blocks under each "#### EDITOR"
    heading of the README's section, in their order."""
    with open(os.path.join(ROOT, "README.md")) as f:
        readme = f.read()
    section = readme[readme.index(heading) + len(heading):]
    # It ends at the next heading of its rank or above; a line of a fenced
    # block (a TOML comment, say) is none.
    lines, fenced = [], False
    for line in section.splitlines(keepends=True):
        if line.startswith("```"):
            fenced = not fenced
        elif not fenced and re.match(r"#{1,3} ", line):
            break
        lines.append(line)
    section = "".join(lines)
    found = {}
    for part in re.split(r"^#### ", section, flags=re.M)[1:]:
        editor, _, body = part.partition("\n")
        found[editor.strip()] = re.findall(r"^```(\w+)\n(.*?)^```$", body, flags=re.M | re.S)
    return found


def set_up(editor, language, heading=SECTION):
    """The one block of the language under the editor's heading."""
    blocks = [text for lang, text in set_ups(heading)[editor] if lang == language]
    if len(blocks) != 1:
        raise AssertionError(f"{editor}: {len(blocks)} {language} blocks in the README, not one")
    return blocks[0]


class Symbol(str):
    """An Emacs Lisp symbol, apart from a string."""


def read_elisp(text):
    """The forms of an Emacs Lisp text as the reader reads them: lists and
    vectors as Python lists, strings with their escapes undone, 'x as
    [quote, x] (and #'x, `x, ,x alike), anything else a Symbol. A form left
    open, a closing bracket too many or a string without its end raises
    ValueError."""
    prefixes = {"'": "quote", "#'": "function", "`": "backquote", ",@": ",@", ",": ","}
    escapes = {"n": "\n", "t": "\t", "\n": ""}
    i = 0

    def skip_blanks():
        nonlocal i
        while i < len(text):
            if text[i].isspace():
                i += 1
            elif text[i] == ";":
                while i < len(text) and text[i] != "\n":
                    i += 1
            else:
                return

    def form():
        nonlocal i
        skip_blanks()
        if i >= len(text):
            raise ValueError("a form left open at the end")
        c = text[i]
        for p in sorted(prefixes, key=len, reverse=True):
            if text.startswith(p, i):
                i += len(p)
                return [Symbol(prefixes[p]), form()]
        if c in "([":
            close = ")" if c == "(" else "]"
            i += 1
            items = []
            while True:
                skip_blanks()
                if i >= len(text):
                    raise ValueError(f"a {c} with no {close}")
                if text[i] == close:
                    i += 1
                    return items
                if text[i] in ")]":
                    raise ValueError(f"a {text[i]} closes a {c} at offset {i}")
                items.append(form())
        if c in ")]":
            raise ValueError(f"a {c} that closes nothing at offset {i}")
        if c == '"':
            i += 1
            out = []
            while i < len(text) and text[i] != '"':
                if text[i] == "\\" and i + 1 < len(text):
                    out.append(escapes.get(text[i + 1], text[i + 1]))
                    i += 2
                else:
                    out.append(text[i])
                    i += 1
            if i >= len(text):
                raise ValueError("a string without its closing quote")
            i += 1
            return "".join(out)
        start = i
        if c == "?":  # a character, ?a or ?\(
            i += 3 if text.startswith("?\\", i) else 2
            return Symbol(text[start:i])
        while i < len(text) and not text[i].isspace() and text[i] not in "()[]\";'`,":
            i += 2 if text[i] == "\\" else 1
        return Symbol(text[start:i])

    forms = []
    while True:
        skip_blanks()
        if i >= len(text):
            return forms
        forms.append(form())


class ElispReader(unittest.TestCase):
    """The small reader is strict where Emacs is: what it accepts and refuses."""

    def test_forms_and_faults(self):
        q = Symbol("quote")
        cases = [
            ("nested forms, a comment", "(a (b c)) ; (d\n[e]", [["a", ["b", "c"]], ["e"]]),
            ("quotes", "'a #'b `(c ,d ,@e)", [[q, "a"], ["function", "b"], ["backquote", ["c", [",", "d"], [",@", "e"]]]]),
            ("a string's escapes", r'''"\\.bas\\'" "a\"b" "c\
d"''', ["\\.bas\\'", 'a"b', "cd"]),
            ("characters", r"(?a ?\( ?\))", [["?a", "?\\(", "?\\)"]]),
            ("a dotted pair", "'(a . (\"b\"))", [[q, ["a", ".", ["b"]]]]),
        ]
        for name, text, forms in cases:
            with self.subTest(name):
                self.assertEqual(read_elisp(text), forms)
        for name, text in [("a form left open", "(a (b)"), ("a ) too many", "(a))"), ("a ] for a (", "(a]"),
                           ("an open string", '(a "b)'), ("a quote of nothing", "(a) '")]:
            with self.subTest(name), self.assertRaises(ValueError):
                read_elisp(text)


class SetUps(unittest.TestCase):
    """Each editor's set-up is read as its editor reads it and names the
    server and the file type."""

    def test_every_set_up_has_its_test(self):
        checked = {"Neovim": ["lua"], "VS Code": ["sh"], "Helix": ["toml"], "Emacs": ["elisp"]}
        found = {editor: [lang for lang, _ in blocks] for editor, blocks in set_ups().items()
                 if editor not in NOT_SET_UPS}
        self.assertEqual(found, checked)

    def test_vs_code(self):
        # The extension's own tests (tests/vscode/) hold the package to the
        # build; here the README's commands install the file make vsix writes
        # and name the settings the manifest has.
        with open(os.path.join(ROOT, "CMakeLists.txt")) as f:
            version = re.search(r"^project\(tessel VERSION (\S+)", f.read(), flags=re.M).group(1)
        self.assertEqual(set_up("VS Code", "sh").splitlines(),
                         ["make vsix", f"code --install-extension build/tessel-{version}.vsix"])
        with open(os.path.join(ROOT, "editors", "vscode", "package.json")) as f:
            settings = json.load(f)["contributes"]["configuration"]["properties"]
        with open(os.path.join(ROOT, "README.md")) as f:
            readme = f.read()
        section = readme[readme.index(SECTION):readme.index(DEBUGGER_SECTION)]
        self.assertEqual(set(re.findall(r"`(tessel\.[a-z.]+)`", section)), set(settings))

    def test_helix(self):
        config = tomllib.loads(set_up("Helix", "toml"))
        servers = config["language-server"]
        [language] = config["language"]
        self.assertEqual((language["name"], language["file-types"]), ("tessel-basic", ["bas"]))
        self.assertTrue(language["language-servers"])
        for name in language["language-servers"]:
            self.assertEqual(servers[name]["command"], "tessel-lsp", name)

    def test_emacs(self):
        forms = read_elisp(set_up("Emacs", "elisp"))
        calls = {form[0]: form for form in forms}
        self.assertEqual(len(calls), len(forms), "one call of each function")
        mode = calls["define-derived-mode"][1]
        # The file pattern is an Emacs regular expression: \' is the text's end.
        _, alist, (_, (pattern, dot, mode_for_files)) = calls["add-to-list"]
        self.assertEqual((alist, dot, mode_for_files), (["quote", "auto-mode-alist"], ".", mode))
        matches = re.compile(pattern.replace("\\'", r"\Z")).search
        self.assertEqual([bool(matches(n)) for n in ("prog.bas", "a/b.bas", "prog.basic", "prog.bas~", "bas")],
                         [True, True, False, False, False])
        # eglot's list stands only once eglot is loaded.
        _, feature, (add, server_list, (_, (server_mode, dot, program))) = calls["with-eval-after-load"]
        self.assertEqual((feature, add, server_list, server_mode, dot, program),
                         (["quote", "eglot"], "add-to-list", ["quote", "eglot-server-programs"], mode, ".",
                          ["tessel-lsp"]))
        self.assertEqual(calls["add-hook"][1:], [["quote", mode + "-hook"], ["function", "eglot-ensure"]])


def editor_file(name):
    with open(os.path.join(ROOT, "editors", name)) as f:
        return f.read()


class DebuggerSetUps(unittest.TestCase):
    """The debugger's set-ups for Neovim, Emacs and Helix: the README shows
    each file of editors/ as it is, and each is read as its editor reads it
    and starts tessel-dap with a configuration for each target."""
    TARGETS = ["host", "emulator", "board"]

    def test_the_readme_shows_each_file_as_it_is(self):
        blocks = set_ups(DEBUGGER_SECTION)
        self.assertEqual(set(blocks), {"VS Code"} | set(DEBUGGER_FILES))
        for editor, (language, name) in DEBUGGER_FILES.items():
            with self.subTest(editor):
                self.assertEqual(set_up(editor, language, DEBUGGER_SECTION), editor_file(name))
        launch = json.loads(set_up("VS Code", "json", DEBUGGER_SECTION))
        self.assertEqual({c["type"] for c in launch["configurations"]}, {"tessel"})

    def test_neovim(self):
        # nvim-dap stood in for by a module that keeps what is given it; the
        # set-up's values are written as JSON, a function as its type.
        with tempfile.TemporaryDirectory() as d:
            out = os.path.join(d, "seen.json")
            probe = ("local dap = { adapters = {}, configurations = {} }\n"
                     "package.preload.dap = function() return dap end\n"
                     f"dofile({json.dumps(os.path.join(ROOT, 'editors', DEBUGGER_FILES['Neovim (nvim-dap)'][1]))})\n"
                     "local function plain(v)\n"
                     "  if type(v) == 'function' then return 'function' end\n"
                     "  if type(v) ~= 'table' then return v end\n"
                     "  local t = {}\n"
                     "  for k, x in pairs(v) do t[k] = plain(x) end\n"
                     "  return t\n"
                     "end\n"
                     f"vim.fn.writefile({{ vim.fn.json_encode(plain(dap)) }}, {json.dumps(out)})\n")
            script = os.path.join(d, "probe.lua")
            with open(script, "w") as f:
                f.write(probe)
            r = subprocess.run(["nvim", "--headless", "--clean", "-c",
                                f"lua local ok, e = pcall(dofile, {json.dumps(script)}) "
                                "if not ok then io.stderr:write(e) vim.cmd('cquit') end vim.cmd('qa!')"],
                               stdin=subprocess.DEVNULL, capture_output=True, timeout=WAIT)
            self.assertEqual(r.returncode, 0, r.stderr)
            with open(out) as f:
                dap = json.load(f)
        self.assertEqual(dap["adapters"], {"tessel": {"type": "executable", "command": "tessel-dap"}})
        # The file type the Vim files give *.bas.
        configurations = dap["configurations"]["tesselbasic"]
        self.assertEqual([c["target"] for c in configurations], self.TARGETS)
        for c in configurations:
            self.assertEqual((c["type"], c["request"], c["program"]), ("tessel", "launch", "${file}"))
        self.assertEqual((configurations[2]["remote"], configurations[2]["image"]), ("function", "function"))

    def test_emacs(self):
        text = editor_file(DEBUGGER_FILES["Emacs (dap-mode)"][1])
        forms = read_elisp(text)
        self.assertEqual(forms[0], ["require", ["quote", "dap-mode"]])
        [provider] = [f for f in forms if f[0] == "dap-register-debug-provider"]
        self.assertEqual(provider[1], "tessel")
        self.assertIn([":dap-server-path", ["quote", ["tessel-dap"]]],
                      [f[2][2:] for f in provider[2][2:] if f[0] == "setq"])
        templates = [f for f in forms if f[0] == "dap-register-debug-template"]
        self.assertEqual(len(templates), 3)
        targets = []
        for _, name, (call, *plist) in templates:
            self.assertEqual(call, "list")
            values = dict(zip(plist[::2], plist[1::2]))
            self.assertEqual((values[":type"], values[":request"], values[":name"]), ("tessel", "launch", name))
            targets.append(values[":target"])
        self.assertEqual(targets, self.TARGETS)
        self.assertIn(":remote", templates[2][2])
        # Emacs itself reads the forms too, where it is installed.
        emacs = shutil.which("emacs")
        if emacs:
            r = subprocess.run([emacs, "--batch", "--eval",
                                "(with-temp-buffer (insert-file-contents (car command-line-args-left))"
                                " (condition-case nil (while t (read (current-buffer))) (end-of-file t)))",
                                os.path.join(ROOT, "editors", DEBUGGER_FILES["Emacs (dap-mode)"][1])],
                               capture_output=True, text=True, timeout=WAIT)
            self.assertEqual(r.returncode, 0, r.stderr)

    def test_helix(self):
        config = tomllib.loads(editor_file(DEBUGGER_FILES["Helix"][1]))
        # The language server's set-up, as the README's, with the debugger.
        lsp = tomllib.loads(set_up("Helix", "toml"))
        self.assertEqual(config["language-server"], lsp["language-server"])
        [language] = config["language"]
        debugger = language.pop("debugger")
        self.assertEqual(language, lsp["language"][0])
        self.assertEqual((debugger["command"], debugger["transport"]), ("tessel-dap", "stdio"))
        templates = debugger["templates"]
        self.assertEqual([t["args"]["target"] for t in templates], self.TARGETS)
        for t in templates:
            self.assertEqual(t["request"], "launch")
            # Each {N} of the arguments is a completion's answer.
            asked = {int(n) for v in t["args"].values() if isinstance(v, str) for n in re.findall(r"\{(\d+)\}", v)}
            self.assertEqual(asked, set(range(len(t["completion"]))), t["name"])
            self.assertEqual(t["args"]["program"], "{0}")
        self.assertEqual(set(templates[2]["args"]) - {"program", "target"}, {"remote", "image"})


class Neovim(unittest.TestCase):
    """The README's Neovim set-up in a real Neovim: one server a folder, each
    buffer attached once, even with its file type set twice, and the check's
    diagnostics shown."""

    def test_the_set_up_attaches_once_and_shows_the_diagnostics(self):
        with tempfile.TemporaryDirectory() as d:
            programs = [os.path.join(d, "a", "prog.bas"), os.path.join(d, "a", "other.bas"),
                        os.path.join(d, "b", "prog.bas")]
            for path in programs:
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "w") as f:
                    f.write(PROGRAM)
            # What the check finds, as Neovim holds it (rows and columns from 1,
            # 1 an error and 2 a warning; a warning's message without its name's tag).
            check = subprocess.run([os.path.join(BUILD, "tessel-run"), "--check", programs[0]], capture_output=True,
                                   text=True, timeout=WAIT)
            severity = {"error": "1", "warning": "2"}
            expected = sorted(f"{row}:{col} {severity[kind]} {message}" for row, col, kind, message in
                              re.findall(r"^.*?:(\d+):(\d+): (error|warning): (.*?)(?: \[[a-z-]+\])?$", check.stderr,
                                         flags=re.M))
            self.assertEqual(len(expected), 2, check.stderr)
            setup = os.path.join(d, "init.lua")
            with open(setup, "w") as f:
                f.write(set_up("Neovim", "lua"))
            out = os.path.join(d, "seen.txt")
            probe = os.path.join(d, "probe.lua")
            with open(probe, "w") as f:
                f.write(self.PROBE.replace("OUT", json.dumps(out)).replace("PROGRAMS", json.dumps(programs)[1:-1]))
            env = dict(os.environ, PATH=BUILD + os.pathsep + os.environ["PATH"])
            try:
                r = subprocess.run(["nvim", "--headless", "--clean",
                                    "--cmd", f"set rtp^={os.path.join(BUILD, 'generated', 'editors', 'vim')}",
                                    "-c", f"luafile {setup}",
                                    # A fault of the probe itself ends Neovim, not waits.
                                    "-c", f"lua local ok, e = pcall(dofile, {json.dumps(probe)}) "
                                          "if not ok then io.stderr:write(e) vim.cmd('cquit') end"],
                                   timeout=WAIT, stdin=subprocess.DEVNULL, capture_output=True, env=env)
            except subprocess.TimeoutExpired as e:
                self.fail(f"Neovim saw no diagnostics: {e.stderr!r}")
            self.assertEqual(r.returncode, 0, r.stderr)
            with open(out) as f:
                seen = f.read().splitlines()
        self.assertEqual(seen[:4], ["error: ", "unattached 0", "servers 2", "clients 2"], seen)
        # One client for the two buffers of a folder, another for the third.
        attached = [re.fullmatch(r"attached %d: (\d+)" % i, line) for i, line in enumerate(seen[4:7], 1)]
        self.assertTrue(all(attached), seen)
        ids = [m.group(1) for m in attached]
        self.assertEqual((ids[0] == ids[1], ids[0] == ids[2]), (True, False), seen)
        for buffer in (1, 2, 3):
            shown = sorted(line.split(" ", 2)[2] for line in seen[7:] if line.startswith(f"buffer {buffer} "))
            self.assertEqual(shown, expected, buffer)

    # Opens the programs, each with its file type set a second time, waits for
    # the diagnostics of all, and writes what Neovim holds: its errors, the
    # tessel-lsp processes it started, its clients, the clients attached to
    # each buffer, and each buffer's diagnostics. It waits on Neovim's own
    # event, so no time is guessed; with an error, or a buffer that no client
    # took, it writes at once.
    PROBE = r"""
local out, programs = OUT, { PROGRAMS }
local function clients(buf)
  if vim.lsp.get_clients then return vim.lsp.get_clients(buf and { bufnr = buf } or nil) end
  return buf and vim.tbl_values(vim.lsp.buf_get_clients(buf)) or vim.lsp.get_active_clients()
end
local function servers()
  local n, dir = 0, vim.loop.fs_scandir("/proc")
  while true do
    local name = vim.loop.fs_scandir_next(dir)
    if not name then return n end
    local f = name:match("^%d+$") and io.open("/proc/" .. name .. "/stat")
    if f then
      -- A process that ends between the open and the read leaves nothing to read.
      local comm, parent = (f:read("*a") or ""):match("^%d+ %((.*)%) %S+ (%d+)")
      f:close()
      if comm == "tessel-lsp" and tonumber(parent) == vim.fn.getpid() then n = n + 1 end
    end
  end
end
-- An error of the set-up's callback stops the command that fired it.
vim.v.errmsg = ""
local errors, buffers = {}, {}
for _, path in ipairs(programs) do
  for _, command in ipairs({ "edit " .. vim.fn.fnameescape(path), "set filetype=tesselbasic" }) do
    local ok, e = pcall(vim.cmd, command)
    if not ok then table.insert(errors, e) end
  end
  table.insert(buffers, vim.api.nvim_get_current_buf())
end
if vim.v.errmsg ~= "" then table.insert(errors, vim.v.errmsg) end
-- Attaching is immediate, before the server has answered: a buffer with no
-- client now gets no diagnostics later.
local function attached_now(buf)
  for id = 1, 100 do
    if vim.lsp.get_client_by_id(id) and vim.lsp.buf_is_attached(buf, id) then return true end
  end
  return false
end
local unattached = 0
for _, buf in ipairs(buffers) do
  if not attached_now(buf) then unattached = unattached + 1 end
end
local written = false
local function write()
  if written then return end
  written = true
  local lines = { "error: " .. table.concat(errors, " | "), "unattached " .. unattached, "servers " .. servers(),
                  "clients " .. #clients() }
  for i, buf in ipairs(buffers) do
    local attached = {}
    for _, c in ipairs(clients(buf)) do table.insert(attached, c.id) end
    table.sort(attached)
    table.insert(lines, string.format("attached %d: %s", i, table.concat(attached, ",")))
  end
  for i, buf in ipairs(buffers) do
    for _, d in ipairs(vim.diagnostic.get(buf)) do
      table.insert(lines, string.format("buffer %d %d:%d %d %s", i, d.lnum + 1, d.col + 1, d.severity, d.message))
    end
  end
  vim.fn.writefile(lines, out)
  vim.cmd("qa!")
end
local function all_shown()
  for _, buf in ipairs(buffers) do
    if #vim.diagnostic.get(buf) == 0 then return false end
  end
  return true
end
if #errors > 0 or unattached > 0 or all_shown() then
  write()
else
  vim.api.nvim_create_autocmd("DiagnosticChanged", { callback = function()
    -- A fault of the probe here ends Neovim, as one at the start does.
    if all_shown() then vim.schedule(function()
      local ok, e = pcall(write)
      if not ok then io.stderr:write(e) vim.cmd("cquit") end
    end) end
  end })
end
"""


if __name__ == "__main__":
    script_support.main(sys.modules[__name__])
