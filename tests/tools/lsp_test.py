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

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from script_support import ROOT, WAIT  # noqa: E402
import script_support  # noqa: E402

BUILD = None  # set from the command line

PROGRAM = '10 gosub 40\n20 goto 60\n30 print 1 +\n40 print "sub"\n50 return\n60 end\n'


class Client:
    """An LSP client over the server's standard input and output."""

    def __init__(self):
        self.server = subprocess.Popen([os.path.join(BUILD, "tessel-lsp")], stdin=subprocess.PIPE,
                                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.next_id = 0

    def send(self, message):
        body = json.dumps(message).encode()
        self.send_raw(b"Content-Length: %d\r\n\r\n" % len(body) + body)

    def send_raw(self, data):
        self.server.stdin.write(data)
        self.server.stdin.flush()

    def initialize(self, capabilities=None):
        answer = self.request("initialize", {"processId": None, "rootUri": None, "capabilities": capabilities or {}})
        self.notify("initialized", {})
        return answer["result"]

    def open(self, uri, text):
        self.notify("textDocument/didOpen", {"textDocument": {
            "uri": uri, "languageId": "tessel-basic", "version": 1, "text": text}})
        return self.diagnostics()

    def until_answered(self, method, params):
        """The messages the server sends up to the answer to a new request, and that answer."""
        self.next_id += 1
        self.send({"jsonrpc": "2.0", "id": self.next_id, "method": method, "params": params})
        before = []
        while True:
            message = self.receive()
            if message.get("id") == self.next_id and "method" not in message:
                return before, message
            before.append(message)

    def close(self):
        answer = self.request("shutdown", None)
        assert "result" in answer, answer
        self.notify("exit", None)
        return self.ended()

    def ended(self):
        self.server.stdin.close()
        status = self.server.wait(WAIT)
        self.server.stdout.close()
        return status

    def receive(self):
        return script_support.read_framed(self.server.stdout, "the server")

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

    def test_a_diagnostic_with_one_edit_has_a_quick_fix_that_mends_it(self):
        cases = (("misspelt keyword", "10 prnt 1\n20 end\n", 0, "10 print 1\n20 end\n"),
                 ("upper-case variable", "10 print 1\n20 a = B\n", 1, "10 print 1\n20 a = b\n"),
                 ("then and a number", "10 if 1 then 20\n20 end\n", 0, "10 if 1 then goto 20\n20 end\n"),
                 ("a join in PRINT", '10 print "a" + "b"\n20 end\n', 0, '10 print "a" ; "b"\n20 end\n'))
        for name, text, row, mended in cases:
            with self.subTest(name):
                self.client.notify("textDocument/didChange", {"textDocument": {"uri": self.URI, "version": 3},
                                                              "contentChanges": [{"text": text}]})
                self.client.diagnostics()
                answer = self.client.request("textDocument/codeAction", {
                    "textDocument": {"uri": self.URI}, "context": {"diagnostics": []},
                    "range": {"start": {"line": row, "character": 0}, "end": {"line": row, "character": 99}}})
                [fix] = [a for a in answer["result"] if a["kind"] == "quickfix"]
                rows = text.split("\n")
                for edit in sorted(fix["edit"]["changes"][self.URI], key=lambda e: (e["range"]["start"]["line"],
                                   e["range"]["start"]["character"]), reverse=True):
                    start, end = edit["range"]["start"], edit["range"]["end"]
                    self.assertEqual(start["line"], end["line"])
                    line = rows[start["line"]]
                    rows[start["line"]] = line[:start["character"]] + edit["newText"] + line[end["character"]:]
                self.assertEqual("\n".join(rows), mended)
                self.client.notify("textDocument/didChange", {"textDocument": {"uri": self.URI, "version": 4},
                                                              "contentChanges": [{"text": mended}]})
                self.assertEqual([d for d in self.client.diagnostics()["diagnostics"] if d["severity"] == 1], [])

    def test_unknown_requests_are_answered_with_an_error(self):
        answer = self.client.request("textDocument/formatting", {"textDocument": {"uri": self.URI}})
        self.assertEqual(answer["error"]["code"], -32601)


def framed(body):
    return b"Content-Length: %d\r\n\r\n" % len(body) + body


def rpc(**fields):
    return json.dumps({"jsonrpc": "2.0", **fields}).encode()


def at(uri, line, character):
    return {"textDocument": {"uri": uri}, "position": {"line": line, "character": character}}


def hover(position, uri="file:///work/prog.bas", id=1):
    return rpc(id=id, method="textDocument/hover", params={"textDocument": {"uri": uri}, "position": position})


def change(changes):
    return rpc(method="textDocument/didChange",
               params={"textDocument": {"uri": "file:///work/prog.bas", "version": 9}, "contentChanges": changes})


PARSE, INVALID_REQUEST, NO_METHOD, INVALID_PARAMS = -32700, -32600, -32601, -32602
HUGE_BODY = 16 * 1024 * 1024 + 1

# Bytes the server is sent, and the answers they get before the next request
# is answered: (id, error code) each, in order; none for a notification.
MALFORMED = [
    # The framing.
    ("a length that is no number", b"Content-Length: abc\r\n\r\n{}", [(None, PARSE)]),
    ("a 20-digit length", b"Content-Length: 12345678901234567890\r\n\r\n{}", [(None, PARSE)]),
    ("a negative length", b"Content-Length: -2\r\n\r\n{}", [(None, PARSE)]),
    ("a fractional length", b"Content-Length: 2.0\r\n\r\n{}", [(None, PARSE)]),
    ("a hexadecimal length", b"Content-Length: 0x2\r\n\r\n{}", [(None, PARSE)]),
    ("an empty length", b"Content-Length: \r\n\r\n{}", [(None, PARSE)]),
    ("no length", b"Content-Type: application/vscode-jsonrpc\r\n\r\n{}", [(None, PARSE)]),
    ("a length given twice", b"Content-Length: 2\r\nContent-Length: 2\r\n\r\n{}", [(None, PARSE)]),
    ("two lengths that differ", b"Content-Length: 2\r\nContent-Length: 3\r\n\r\n{}", [(None, PARSE)]),
    ("a header line without a colon", b"Content-Length 2\r\n\r\n{}", [(None, PARSE)]),
    ("a header line of 2000 bytes", b"X-" + b"x" * 2000 + b": 1\r\nContent-Length: 2\r\n\r\n{}", [(None, PARSE)]),
    ("a length over the bound, its body sent", b"Content-Length: %d\r\n\r\n" % HUGE_BODY + b" " * HUGE_BODY,
     [(None, PARSE)]),
    # The body.
    ("no JSON", framed(b"{\"jsonrpc\": "), [(None, PARSE)]),
    ("ill-formed UTF-8 in a string", framed(b'{"jsonrpc":"2.0","id":1,"method":"\xed\xa0\x80"}'), [(None, PARSE)]),
    ("nested 200 deep", framed(b"[" * 200 + b"]" * 200), [(None, PARSE)]),
    ("a batch", framed(b"[" + rpc(id=1, method="shutdown") + b"]"), [(None, INVALID_REQUEST)]),
    ("a number", framed(b"7"), [(None, INVALID_REQUEST)]),
    # The envelope.
    ("a method that is no string", framed(rpc(id=1, method=7)), [(1, INVALID_REQUEST)]),
    ("a notification whose method is no string", framed(rpc(method=["exit"])), [(None, INVALID_REQUEST)]),
    ("an id that is a fraction", framed(rpc(id=1.5, method="shutdown")), [(None, INVALID_REQUEST)]),
    ("an id that is an object", framed(rpc(id={"n": 1}, method="shutdown")), [(None, INVALID_REQUEST)]),
    ("an id that is null", framed(rpc(id=None, method="shutdown")), [(None, INVALID_REQUEST)]),
    ("no jsonrpc", framed(json.dumps({"id": 1, "method": "shutdown"}).encode()), [(1, INVALID_REQUEST)]),
    ("params that are a string", framed(rpc(id=1, method="textDocument/hover", params="x")), [(1, INVALID_REQUEST)]),
    ("no method", framed(rpc(id=1)), [(1, INVALID_REQUEST)]),
    ("an answer to a request the server never sent", framed(rpc(id=5, result=None)), []),
    ("an unknown method", framed(rpc(id=1, method="textDocument/formatting", params={})), [(1, NO_METHOD)]),
    ("an unknown notification", framed(rpc(method="workspace/didChangeConfiguration", params={})), []),
    ("initialize again", framed(rpc(id=1, method="initialize", params={"capabilities": {}})), [(1, INVALID_REQUEST)]),
    # A request's params.
    ("a uri that is no string", framed(rpc(id=1, method="textDocument/hover", params={
        "textDocument": {"uri": 7}, "position": {"line": 0, "character": 0}})), [(1, INVALID_PARAMS)]),
    ("no textDocument", framed(rpc(id=1, method="textDocument/definition", params={})), [(1, INVALID_PARAMS)]),
    ("a null position", framed(hover(None)), [(1, INVALID_PARAMS)]),
    ("a negative line", framed(hover({"line": -1, "character": 0})), [(1, INVALID_PARAMS)]),
    ("a line past the end", framed(hover({"line": 99, "character": 0})), [(1, INVALID_PARAMS)]),
    ("a line past 32 bits", framed(hover({"line": 2 ** 40, "character": 0})), [(1, INVALID_PARAMS)]),
    ("a character that is a string", framed(hover({"line": 0, "character": "3"})), [(1, INVALID_PARAMS)]),
    ("an unknown document", framed(hover({"line": 0, "character": 0}, uri="file:///elsewhere.bas")),
     [(1, INVALID_PARAMS)]),
    ("a new name that is no string", framed(rpc(id=1, method="textDocument/rename", params={
        **at("file:///work/prog.bas", 3, 0), "newName": 45})), [(1, INVALID_PARAMS)]),
    # Notifications: never answered, and the document stays as it was.
    ("didChange without contentChanges", framed(rpc(method="textDocument/didChange", params={
        "textDocument": {"uri": "file:///work/prog.bas"}})), []),
    ("didChange with a change that is no object", framed(change([7])), []),
    ("didChange with a range past the end", framed(change([{"range": {
        "start": {"line": 40, "character": 0}, "end": {"line": 40, "character": 0}}, "text": "x"}])), []),
    ("didChange with a range that ends before it starts", framed(change([{"range": {
        "start": {"line": 1, "character": 0}, "end": {"line": 0, "character": 0}}, "text": "x"}])), []),
    ("didChange whose second change is refused", framed(change([
        {"text": "10 end\n"}, {"range": {"start": {"line": 5, "character": 0}, "end": None}, "text": ""}])), []),
    ("didChange of a document not open", framed(rpc(method="textDocument/didChange", params={
        "textDocument": {"uri": "file:///elsewhere.bas"}, "contentChanges": [{"text": ""}]})), []),
    ("didOpen with a uri that is no string", framed(rpc(method="textDocument/didOpen", params={
        "textDocument": {"uri": None, "text": "10 end\n"}})), []),
    ("didOpen without text", framed(rpc(method="textDocument/didOpen", params={
        "textDocument": {"uri": "file:///other.bas"}})), []),
]


class MalformedMessages(unittest.TestCase):
    """Every kind of bad message an editor or a broken pipe can send: each
    gets its answer (a notification none), and the server reads on with the
    document as it was."""

    URI = "file:///work/prog.bas"

    def test_each_bad_message_is_answered_and_the_server_goes_on(self):
        client = Client()
        client.initialize()
        client.open(self.URI, PROGRAM)
        for name, data, expected in MALFORMED:
            with self.subTest(name):
                client.send_raw(data)
                before, answer = client.until_answered("textDocument/documentSymbol",
                                                       {"textDocument": {"uri": self.URI}})
                answers = [(m.get("id"), m["error"]["code"]) for m in before if "error" in m or "result" in m]
                self.assertEqual(answers, expected)
                for m in before:
                    if "error" in m:
                        self.assertTrue(m["error"]["message"], m)
                names = [s["name"] for s in answer["result"]]
                self.assertEqual(names, ["line 10", "line 20", "line 30", "subroutine 40", "line 50", "line 60"])
        self.assertEqual(client.close(), 0)

    def test_a_request_before_initialize(self):
        client = Client()
        answer = client.request("textDocument/hover", at(self.URI, 0, 0))
        self.assertEqual(answer["error"]["code"], -32002)
        client.initialize()
        self.assertEqual(client.close(), 0)

    def test_a_request_after_shutdown_and_an_exit_without_one(self):
        client = Client()
        client.initialize()
        self.assertIn("result", client.request("shutdown", None))
        self.assertEqual(client.request("textDocument/hover", at(self.URI, 0, 0))["error"]["code"], INVALID_REQUEST)
        client.notify("exit", None)
        self.assertEqual(client.ended(), 0)
        client = Client()
        client.initialize()
        client.notify("exit", None)
        self.assertEqual(client.ended(), 1)

    def test_a_huge_length_keeps_memory_small(self):
        # The server reads past the body a buffer at a time: once the pipe has
        # taken 32 MiB of it, the server has read them, holding none.
        client = Client()
        client.initialize()
        client.send_raw(b"Content-Length: 4000000000\r\n\r\n")
        block = b" " * (1 << 20)
        for _ in range(32):
            client.send_raw(block)
        with open(f"/proc/{client.server.pid}/status") as f:
            peak = [line for line in f if line.startswith("VmHWM:")][0]
        self.assertLess(int(peak.split()[1]), 64 * 1024, peak)
        self.assertEqual(client.ended(), 1)

    def test_a_document_too_large_for_a_program(self):
        client = Client()
        client.initialize()
        [d] = client.open(self.URI, "10 rem " + "x" * (4 << 20) + "\r\n")["diagnostics"]
        self.assertIn("more than the", d["message"])
        self.assertEqual(d["range"]["start"], {"line": 0, "character": 0})
        self.assertEqual(client.close(), 0)

    def test_what_is_sent_stays_valid_json_whatever_the_text_holds(self):
        client = Client()
        client.initialize()
        # Control bytes and a NUL (which the loader refuses) reach the
        # diagnostics' messages.
        diagnostics = client.open(self.URI, '10 print "\x00\x7f\u00ff"\n')["diagnostics"]
        self.assertIn("NUL", diagnostics[0]["message"])
        self.assertEqual(client.close(), 0)


def gcc_spots(text):
    """The spots tessel-run --check gives a program: (row, column) from 1."""
    import re
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "p.bas")
        with open(path, "wb") as f:
            f.write(text.encode())
        run = subprocess.run([os.path.join(BUILD, "tessel-run"), "--check", path], capture_output=True, text=True)
    return [(int(m.group(1)), int(m.group(2))) for m in re.finditer(r"^.*?p\.bas:(\d+):(\d+): ", run.stderr, re.M)]


class Positions(unittest.TestCase):
    """Spots as the command line gives them, in the encoding agreed on."""

    URI = "file:///work/p.bas"

    def starts(self, client, text):
        return [(d["range"]["start"]["line"], d["range"]["start"]["character"])
                for d in client.open(self.URI, text)["diagnostics"]]

    def test_crlf_documents_get_the_command_lines_spots(self):
        text = "10 print 1 +\r\n20 gosub 20\r\n30 print \"a\" ; \r\n40 end\r\n"
        client = Client()
        client.initialize()
        spots = self.starts(client, text)
        self.assertEqual(sorted(spots), sorted((row - 1, column - 1) for row, column in gcc_spots(text)))
        self.assertIn((0, 12), spots)  # at the line end, before the carriage return
        self.assertEqual(client.close(), 0)

    def test_the_encodings(self):
        # The smiley is one character on the command line, two UTF-16 code
        # units, four bytes; the error stands at the line's end after it.
        text = '10 print "\U0001F600\u00e9" +\n20 goto 10\n'
        [(row, column)] = gcc_spots(text)
        for offered, agreed, shift in ([], "utf-16", 1), (["utf-8", "utf-16"], "utf-8", 4), \
                (["utf-32"], "utf-32", 0), (["latin-1", "utf-16"], "utf-16", 1):
            with self.subTest(agreed):
                client = Client()
                result = client.initialize({"general": {"positionEncodings": offered}} if offered else {})
                self.assertEqual(result["capabilities"]["positionEncoding"], agreed)
                self.assertEqual(self.starts(client, text), [(row - 1, column - 1 + shift)])
                # And back: the position of the "10" after goto is read in it.
                answer = client.request("textDocument/definition", at(self.URI, 1, 8))
                self.assertEqual(answer["result"]["range"]["start"], {"line": 0, "character": 0})
                self.assertEqual(client.close(), 0)


class Features(unittest.TestCase):
    """What the server offers an editor besides the diagnostics."""

    URI = "file:///work/prog.bas"

    def setUp(self):
        self.client = Client()
        self.capabilities = self.client.initialize()["capabilities"]
        self.opened = self.client.open(self.URI, PROGRAM)

    def tearDown(self):
        self.assertEqual(self.client.close(), 0)

    def request(self, method, params):
        answer = self.client.request(method, params)
        self.assertIn("result", answer, answer)
        return answer["result"]

    def change(self, changes):
        self.client.notify("textDocument/didChange", {"textDocument": {"uri": self.URI, "version": 2},
                                                      "contentChanges": changes})
        return self.client.diagnostics()["diagnostics"]

    def symbols(self):
        return [s["detail"] for s in self.request("textDocument/documentSymbol", {"textDocument": {"uri": self.URI}})]

    def test_incremental_changes(self):
        self.assertEqual(self.capabilities["textDocumentSync"]["change"], 2)

        def span(l1, c1, l2, c2):
            return {"start": {"line": l1, "character": c1}, "end": {"line": l2, "character": c2}}
        # The dangling "+" mended, then line 30 replaced, then two changes in
        # one message applied in order (the second's position counts the first's).
        errors = [d for d in self.change([{"range": span(2, 12, 2, 12), "text": " 2"}]) if d["severity"] == 1]
        self.assertEqual(errors, [])
        self.change([{"range": span(2, 3, 2, 14), "text": "end"}])
        self.assertEqual(self.symbols()[2], "30 end")
        self.change([{"range": span(0, 0, 0, 0), "text": "5 rem \U0001F600\n"},
                     {"range": span(0, 8, 0, 8), "text": "!"}])
        self.assertEqual(self.symbols()[0], "5 rem \\xF0\\x9F\\x98\\x80!")
        # A range past a line's end stands at its end; one whole text replaces all.
        self.change([{"range": span(0, 50, 1, 0), "text": "\n"}])
        self.assertEqual(self.symbols()[:2], ["5 rem \\xF0\\x9F\\x98\\x80!", "10 gosub 40"])
        self.change([{"text": "10 end\r\n"}, {"range": span(0, 6, 1, 0), "text": "\r\n20 end\r\n"}])
        self.assertEqual(self.symbols(), ["10 end", "20 end"])

    def test_completion(self):
        self.change([{"text": "10 gosub 30\n20 goto \n30 pr\n40 print \"go\n50 if a then 1\n"}])
        labels = [i["label"] for i in self.request("textDocument/completion", at(self.URI, 1, 8))]
        self.assertEqual(labels, ["10", "20", "30", "40", "50"])
        labels = [i["label"] for i in self.request("textDocument/completion", at(self.URI, 4, 14))]
        self.assertEqual(labels, ["10", "20", "30", "40", "50"])
        items = self.request("textDocument/completion", at(self.URI, 2, 5))
        # Every keyword of the table, a function as one, each with its form
        # (a word of a statement's form with its statement's).
        with open(os.path.join(BUILD, "generated", "keywords.json")) as f:
            words = json.load(f)
        self.assertEqual({i["label"]: (i["kind"], i["detail"]) for i in items},
                         {w: (3 if e["kind"] == "function" else 14, words[e["owner"]]["form"])
                          for w, e in words.items()})
        self.assertEqual((items[[i["label"] for i in items].index("step")]["detail"]),
                         "FOR v = expr TO expr [STEP expr]")
        self.assertEqual(self.request("textDocument/completion", at(self.URI, 3, 12)), [])  # in a literal
        self.assertEqual(self.request("textDocument/completion", at(self.URI, 0, 1)), [])  # a line's own number

    def test_rename_of_a_line_number_and_its_jumps(self):
        result = self.request("textDocument/rename", {**at(self.URI, 0, 10), "newName": "45"})
        edits = sorted((e["range"]["start"]["line"], e["range"]["start"]["character"], e["range"]["end"]["character"],
                        e["newText"]) for e in result["changes"][self.URI])
        self.assertEqual(edits, [(0, 9, 11, "45"), (3, 0, 2, "45")])
        for name, new_name, code in [("used", "50", -32803), ("no number", "4x", -32602), ("six digits", "123456", -32602),
                                     ("out of order", "55", -32803), ("empty", "", -32602)]:
            with self.subTest(name):
                answer = self.client.request("textDocument/rename", {**at(self.URI, 3, 0), "newName": new_name})
                self.assertEqual(answer["error"]["code"], code, answer)
        answer = self.client.request("textDocument/rename", {**at(self.URI, 3, 5), "newName": "41"})
        self.assertEqual(answer["error"]["code"], -32803)  # no line number at the cursor

    def test_document_highlight(self):
        result = self.request("textDocument/documentHighlight", at(self.URI, 3, 1))
        self.assertEqual([(h["range"]["start"], h["kind"]) for h in result],
                         [({"line": 3, "character": 0}, 3), ({"line": 0, "character": 9}, 2)])
        self.assertEqual(self.request("textDocument/documentHighlight", at(self.URI, 3, 5)), [])

    def test_unreached_lines_are_unnecessary_and_diagnostics_link_the_reference(self):
        import re
        [unreached] = [d for d in self.opened["diagnostics"] if d["severity"] == 2]
        self.assertEqual(unreached["code"], "unreached-line")
        self.assertEqual(unreached["tags"], [1])
        [error] = [d for d in self.opened["diagnostics"] if d["severity"] == 1]
        self.assertNotIn("tags", error)
        with open(os.path.join(ROOT, "docs", "language.md")) as f:
            headings = [m.group(1) for m in re.finditer(r"^#+ (.*)$", f.read(), re.M)]
        anchors = {re.sub(r"[^\w\- ]", "", h.lower()).replace(" ", "-") for h in headings}
        for d in (unreached, error):
            href = d["codeDescription"]["href"]
            self.assertTrue(href.startswith("file:///") and "/language.md#" in href, href)
            self.assertIn(href.split("#")[1], anchors)

    def test_definition_of_a_computed_goto(self):
        self.change([{"text": "10 goto +30\n20 end\n30 print 1\n40 goto a\n"}])
        answer = self.request("textDocument/definition", at(self.URI, 0, 10))
        self.assertEqual(answer["range"]["start"], {"line": 2, "character": 0})
        self.assertIsNone(self.request("textDocument/definition", at(self.URI, 3, 8)))  # line 0: none here

    def test_semantic_tokens(self):
        legend = self.capabilities["semanticTokensProvider"]["legend"]["tokenTypes"]
        text = '10 print "\U0001F600"; a$ + 1\r\n20 rem a note\r\n30 if a < 0x1f then 10\r\n40 gosub 10\r\n'
        self.change([{"text": text}])
        data = self.request("textDocument/semanticTokens/full", {"textDocument": {"uri": self.URI}})["data"]
        lines = text.split("\r\n")
        seen, line, character = [], 0, 0
        for i in range(0, len(data), 5):
            dl, dc, length, kind, _ = data[i:i + 5]
            character = character + dc if dl == 0 else dc
            line += dl
            units = lines[line].encode("utf-16-le")
            seen.append((units[2 * character:2 * (character + length)].decode("utf-16-le"), legend[kind]))
        self.assertEqual(seen, [
            ("10", "label"), ("print", "keyword"), ('"\U0001F600"', "string"), (";", "operator"),
            ("a$", "variable"), ("+", "operator"), ("1", "number"),
            ("20", "label"), ("rem", "keyword"), (" a note", "comment"),
            ("30", "label"), ("if", "keyword"), ("a", "variable"), ("<", "operator"), ("0x1f", "number"),
            ("then", "keyword"), ("10", "label"),
            ("40", "label"), ("gosub", "keyword"), ("10", "label")])


class EditorFiles(unittest.TestCase):
    """The Vim syntax file and the TextMate grammar the build writes name every
    keyword of the language's table (the build's language.js), and Neovim
    colours by them."""

    def keywords(self):
        import re
        with open(os.path.join(BUILD, "generated", "language.js")) as f:
            return json.loads(re.search(r"KEYWORDS = (\[.*?\]);", f.read()).group(1))

    def test_every_keyword_is_in_both(self):
        with open(os.path.join(BUILD, "generated", "editors", "vim", "syntax", "tesselbasic.vim")) as f:
            vim = f.read()
        with open(os.path.join(BUILD, "generated", "editors", "textmate", "tessel-basic.tmLanguage.json")) as f:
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
            subprocess.run(["nvim", "--headless", "--clean", "--cmd", f"set rtp^={os.path.join(BUILD, 'generated', 'editors', 'vim')}",
                            "-c", f"edit {program}", "-c", probe, "-c", "qa!"], check=True, timeout=WAIT,
                           stdin=subprocess.DEVNULL, capture_output=True)
            with open(out) as f:
                self.assertEqual(f.read().splitlines(), ["tesselbasic", "tesselKeyword", "tesselString"])


if __name__ == "__main__":
    script_support.main(sys.modules[__name__])
