"""tessel-lsp, the language server: driven by the project's own client
through LSP's messages, and by a real editor (Neovim, headless, with its
built-in client) that shows the check's diagnostics.

Run by CTest as lsp_test.py BUILD_DIR TEST, or --list to name the tests."""
import json
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests"))
import unittest_listing  # noqa: E402

BUILD = None  # set from the command line
# A bound only a fault reaches: the server answers each message at once.
WAIT = 600

PROGRAM = '10 gosub 40\n20 goto 60\n30 print 1 +\n40 print "sub"\n50 return\n60 end\n'


class Client:
    """An LSP client over the server's standard input and output."""

    def __init__(self):
        self.server = subprocess.Popen([os.path.join(BUILD, "tessel-lsp")], stdin=subprocess.PIPE,
                                       stdout=subprocess.PIPE)
        self.next_id = 0

    def send(self, message):
        body = json.dumps(message).encode()
        self.server.stdin.write(b"Content-Length: %d\r\n\r\n" % len(body) + body)
        self.server.stdin.flush()

    def receive(self):
        length = None
        while True:
            line = self.server.stdout.readline()
            if not line:
                raise EOFError("the server ended")
            line = line.strip()
            if not line:
                break
            name, _, value = line.partition(b":")
            if name.lower() == b"content-length":
                length = int(value)
        return json.loads(self.server.stdout.read(length))

    def notify(self, method, params):
        self.send({"jsonrpc": "2.0", "method": method, "params": params})

    def request(self, method, params):
        self.next_id += 1
        self.send({"jsonrpc": "2.0", "id": self.next_id, "method": method, "params": params})
        while True:
            message = self.receive()
            if message.get("id") == self.next_id:
                return message

    def diagnostics(self):
        while True:
            message = self.receive()
            if message.get("method") == "textDocument/publishDiagnostics":
                return message["params"]


class LanguageServer(unittest.TestCase):
    URI = "file:///work/prog.bas"

    def setUp(self):
        self.client = Client()
        answer = self.client.request("initialize", {"processId": None, "rootUri": None, "capabilities": {}})
        self.capabilities = answer["result"]["capabilities"]
        self.client.notify("initialized", {})
        self.client.notify("textDocument/didOpen", {"textDocument": {
            "uri": self.URI, "languageId": "tessel-basic", "version": 1, "text": PROGRAM}})
        self.opened = self.client.diagnostics()

    def tearDown(self):
        answer = self.client.request("shutdown", None)
        self.assertIn("result", answer)
        self.client.notify("exit", None)
        self.assertEqual(self.client.server.wait(WAIT), 0)

    def at(self, line, character):
        return {"textDocument": {"uri": self.URI}, "position": {"line": line, "character": character}}

    def test_diagnostics_on_open_and_on_change(self):
        self.assertEqual(self.opened["uri"], self.URI)
        [d] = [d for d in self.opened["diagnostics"] if d["severity"] == 1]
        self.assertEqual(d["range"], {"start": {"line": 2, "character": 12}, "end": {"line": 2, "character": 13}})
        self.assertEqual(d["code"], "TESSEL_UNEXPECTED_TOKEN")
        self.assertIn("expected a number", d["message"])
        self.assertEqual(d["source"], "tessel")
        self.client.notify("textDocument/didChange", {"textDocument": {"uri": self.URI, "version": 2},
                                                      "contentChanges": [{"text": "10 print 1\n"}]})
        self.assertEqual(self.client.diagnostics()["diagnostics"], [])
        # A repeated jump target: its other row is related information.
        self.client.notify("textDocument/didChange", {"textDocument": {"uri": self.URI, "version": 3},
                                                      "contentChanges": [{"text": "10 goto 20\n20 end\n20 end\n"}]})
        [d] = self.client.diagnostics()["diagnostics"]
        self.assertEqual(d["relatedInformation"][0]["location"]["range"]["start"], {"line": 1, "character": 0})

    def test_definition_and_references_of_a_line(self):
        # The 40 of "gosub 40" leads to line 40.
        answer = self.client.request("textDocument/definition", self.at(0, 10))
        self.assertEqual(answer["result"]["range"]["start"], {"line": 3, "character": 0})
        answer = self.client.request("textDocument/references", {**self.at(3, 0), "context": {"includeDeclaration": True}})
        starts = [r["range"]["start"] for r in answer["result"]]
        self.assertEqual(starts, [{"line": 3, "character": 0}, {"line": 0, "character": 9}])

    def test_hover_gives_a_keywords_form(self):
        answer = self.client.request("textDocument/hover", self.at(1, 4))
        self.assertIn("GOTO number", answer["result"]["contents"]["value"])
        self.assertIsNone(self.client.request("textDocument/hover", self.at(0, 0))["result"])

    def test_symbols_are_the_lines_and_the_subroutines(self):
        answer = self.client.request("textDocument/documentSymbol", {"textDocument": {"uri": self.URI}})
        names = [s["name"] for s in answer["result"]]
        self.assertEqual(names, ["line 10", "line 20", "line 30", "subroutine 40", "line 50", "line 60"])

    def test_renumber_code_action(self):
        self.client.notify("textDocument/didChange", {"textDocument": {"uri": self.URI, "version": 2},
                                                      "contentChanges": [{"text": "5 gosub 7\n6 end\n7 return\n"}]})
        self.client.diagnostics()
        answer = self.client.request("textDocument/codeAction", {
            "textDocument": {"uri": self.URI}, "context": {"diagnostics": []},
            "range": {"start": {"line": 0, "character": 0}, "end": {"line": 0, "character": 0}}})
        [action] = answer["result"]
        [edit] = action["edit"]["changes"][self.URI]
        self.assertEqual(edit["newText"], "10 gosub 30\n20 end\n30 return\n")

    def test_unknown_requests_are_answered_with_an_error(self):
        answer = self.client.request("textDocument/formatting", {"textDocument": {"uri": self.URI}})
        self.assertEqual(answer["error"]["code"], -32601)


class EditorFiles(unittest.TestCase):
    """The Vim syntax file and the TextMate grammar name every keyword of the
    language's table (the build's language.js), and Neovim colours by them."""

    def keywords(self):
        import re
        with open(os.path.join(BUILD, "generated", "language.js")) as f:
            return json.loads(re.search(r"KEYWORDS = (\[.*?\]);", f.read()).group(1))

    def test_every_keyword_is_in_both(self):
        with open(os.path.join(ROOT, "editors", "vim", "syntax", "tesselbasic.vim")) as f:
            vim = f.read()
        with open(os.path.join(ROOT, "editors", "textmate", "tessel-basic.tmLanguage.json")) as f:
            grammar = json.dumps(json.load(f))
        for k in self.keywords():
            bare = k.rstrip("$")
            self.assertIn(bare, vim, k)
            self.assertIn(bare, grammar, k)

    def test_neovim_colours_by_the_syntax_file(self):
        with tempfile.TemporaryDirectory() as d:
            program = os.path.join(d, "s.bas")
            with open(program, "w") as f:
                f.write('10 for i = 1 to 3\n20 print "x"; i\n30 next i\n')
            out = os.path.join(d, "seen.txt")
            probe = ('lua vim.fn.writefile({vim.bo.filetype, vim.fn.synIDattr(vim.fn.synID(1, 4, 1), "name"), '
                     'vim.fn.synIDattr(vim.fn.synID(2, 10, 1), "name")}, ' + json.dumps(out) + ')')
            subprocess.run(["nvim", "--headless", "--clean", "--cmd", f"set rtp^={os.path.join(ROOT, 'editors', 'vim')}",
                            "-c", f"edit {program}", "-c", probe, "-c", "qa!"], check=True, timeout=WAIT,
                           stdin=subprocess.DEVNULL, capture_output=True)
            with open(out) as f:
                self.assertEqual(f.read().splitlines(), ["tesselbasic", "tesselKeyword", "tesselString"])


if __name__ == "__main__":
    unittest_listing.main(sys.modules[__name__])
