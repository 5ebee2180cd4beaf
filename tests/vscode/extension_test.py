"""The VS Code extension: the package make vsix writes, its manifest held to
what make install installs (the tools it starts, the grammar), and its entry
run by Node against stand-ins for VS Code and the language client, which
record what the extension asks of them; the emulator task's script run on
stand-in tools.

Run by CTest with SOURCE_DIR, VSIX (the package) and HOST_BUILD (build/host)
in the environment."""
import json
import os
import re
import subprocess
import sys
import tempfile
import unittest
import zipfile

SOURCE_DIR = os.environ.get("SOURCE_DIR", "")
VSIX = os.environ.get("VSIX", "")
HOST_BUILD = os.environ.get("HOST_BUILD", "")
EXTENSION = os.path.join(SOURCE_DIR, "editors", "vscode")
WAIT = 600
LAUNCH_ATTRIBUTES = {"program", "target", "stopOnEntry", "maxLines", "image", "remote"}


def manifest():
    with open(os.path.join(EXTENSION, "package.json")) as f:
        return json.load(f)


class Installed:
    """make install's tree of the host build, once for the tests."""
    folder = None

    @classmethod
    def tree(cls):
        if cls.folder is None:
            cls.folder = tempfile.TemporaryDirectory()
            subprocess.run(["cmake", "--install", HOST_BUILD, "--prefix", cls.folder.name], check=True,
                           capture_output=True, timeout=WAIT)
        return cls.folder.name


class Package(unittest.TestCase):
    """The .vsix: the manifest as it stands in the source, the bundled
    entry, and the grammar the build writes, as make install installs it."""

    def setUp(self):
        self.vsix = zipfile.ZipFile(VSIX)
        self.addCleanup(self.vsix.close)

    def test_it_holds_the_manifest_the_entry_and_the_installed_grammar(self):
        packed = json.loads(self.vsix.read("extension/package.json"))
        self.assertEqual(packed, manifest())
        names = set(self.vsix.namelist())
        self.assertIn("extension/" + os.path.normpath(packed["main"]), names)
        self.assertFalse([n for n in names if "node_modules" in n], "the entry is bundled")
        [grammar] = packed["contributes"]["grammars"]
        with open(os.path.join(Installed.tree(), "share", "tessel", "editors", "textmate",
                               os.path.basename(grammar["path"])), "rb") as f:
            installed = f.read()
        self.assertEqual(self.vsix.read("extension/" + os.path.normpath(grammar["path"])), installed)
        self.assertEqual(grammar["scopeName"], json.loads(installed)["scopeName"])
        self.assertEqual(grammar["language"], "tessel")
        language = packed["contributes"]["languages"][0]
        self.assertIn("extension/" + os.path.normpath(language["configuration"]), names)
        self.assertIn(".bas", language["extensions"])

    def test_the_packed_entry_needs_no_module_but_vscodes(self):
        # Unpacked where no node_modules is found: a module the bundle left
        # out fails the require. VS Code's module is a stand-in that takes
        # whatever is asked of it.
        probe = ("const Module = require('module');\n"
                 "const any = () => new Proxy(function () {}, { get: (t, k) => k === Symbol.toPrimitive ? () => '' : any(),"
                 " construct: () => any(), apply: () => any() });\n"
                 "const load = Module._load;\n"
                 "Module._load = function (r, ...rest) { return r === 'vscode' ? any() : load.call(this, r, ...rest); };\n"
                 "const e = require('./extension/' + process.argv[1]);\n"
                 "console.log(typeof e.activate, typeof e.deactivate);\n")
        main = os.path.normpath(manifest()["main"])
        with tempfile.TemporaryDirectory() as d:
            self.vsix.extractall(d)
            r = subprocess.run(["node", "-e", probe, main], cwd=d, capture_output=True, text=True, timeout=WAIT)
        self.assertEqual((r.returncode, r.stdout), (0, "function function\n"), r.stderr)

    def test_its_name_carries_the_projects_version(self):
        with open(os.path.join(SOURCE_DIR, "CMakeLists.txt")) as f:
            version = re.search(r"^project\(tessel VERSION (\S+)", f.read(), flags=re.M).group(1)
        self.assertEqual(manifest()["version"], version)
        self.assertEqual(os.path.basename(VSIX), f"tessel-{version}.vsix")


class Manifest(unittest.TestCase):
    def test_the_tools_it_starts_by_default_are_the_installed_ones(self):
        settings = manifest()["contributes"]["configuration"]["properties"]
        tools = {name: s["default"] for name, s in settings.items() if name.endswith(".path")}
        self.assertEqual(set(tools), {"tessel.server.path", "tessel.debugger.path", "tessel.runner.path",
                                      "tessel.bake.path", "tessel.emulator.path"})
        installed = set(os.listdir(os.path.join(Installed.tree(), "bin")))
        for name, tool in tools.items():
            self.assertIn(tool, installed, name)
        self.assertEqual((tools["tessel.server.path"], tools["tessel.debugger.path"]), ("tessel-lsp", "tessel-dap"))
        for name, s in settings.items():
            self.assertTrue(s.get("description"), name)

    def test_the_debugger_documents_each_launch_attribute_and_has_a_snippet_for_each_target(self):
        [debugger] = manifest()["contributes"]["debuggers"]
        self.assertEqual((debugger["type"], debugger["languages"]), ("tessel", ["tessel"]))
        launch = debugger["configurationAttributes"]["launch"]
        self.assertEqual(set(launch["properties"]), LAUNCH_ATTRIBUTES)
        self.assertEqual(launch["required"], ["program"])
        for name, attribute in launch["properties"].items():
            self.assertTrue(attribute.get("description"), name)
        targets = launch["properties"]["target"]
        self.assertEqual(targets["enum"], ["host", "emulator", "board"])
        self.assertEqual(len(targets["enumDescriptions"]), 3)
        bodies = [s["body"] for s in debugger["configurationSnippets"]]
        self.assertEqual([b["target"] for b in bodies], targets["enum"])
        for body in bodies + debugger["initialConfigurations"]:
            self.assertEqual((body["type"], body["request"]), ("tessel", "launch"))
            self.assertLessEqual(set(body) - {"type", "request", "name"}, LAUNCH_ATTRIBUTES)
            self.assertIn("program", body)
        self.assertIn("remote", bodies[2])
        self.assertEqual(manifest()["contributes"]["breakpoints"], [{"language": "tessel"}])


# The extension's entry with stand-ins for the modules VS Code gives it; it
# prints what the extension registered and made, as JSON.
PROBE = r"""
const Module = require("module");
const seen = { started: [], stopped: 0 };
const settings = JSON.parse(process.env.SETTINGS);
class ProcessExecution { constructor(process, args) { this.process = process; this.args = args; } }
class Task {
  constructor(definition, scope, name, source, execution) { Object.assign(this, { definition, scope, name, source, execution }); }
}
const registered = {};
const vscode = {
  TaskScope: { Workspace: "workspace" },
  ProcessExecution, Task,
  DebugAdapterExecutable: class { constructor(command, args) { this.command = command; this.args = args; } },
  workspace: {
    getConfiguration: (section) => ({ get: (name) => settings[section + "." + name] }),
    onDidChangeConfiguration: (f) => { registered.configuration = f; return {}; },
  },
  window: { activeTextEditor: { document: { languageId: "tessel" } } },
  tasks: { registerTaskProvider: (type, p) => { registered.tasks = [type, p]; return {}; } },
  debug: {
    registerDebugConfigurationProvider: (type, p) => { registered.configurations = [type, p]; return {}; },
    registerDebugAdapterDescriptorFactory: (type, f) => { registered.adapter = [type, f]; return {}; },
  },
};
const client = {
  LanguageClient: class {
    constructor(id, name, server, options) { seen.started.push({ id, name, server, options }); }
    start() { return Promise.resolve(); }
    stop() { seen.stopped += 1; return Promise.resolve(); }
  },
};
const load = Module._load;
Module._load = function (request, ...rest) {
  if (request === "vscode") return vscode;
  if (request === "vscode-languageclient/node") return client;
  return load.call(this, request, ...rest);
};
(async () => {
  const extension = require(process.env.ENTRY);
  const context = { subscriptions: [] };
  await extension.activate(context);
  const [taskType, tasks] = registered.tasks;
  const provided = tasks.provideTasks();
  const fromFile = tasks.resolveTask({ definition: { type: "tessel", target: "host", program: "a.bas", maxLines: 50 },
                                       scope: "folder" });
  const unknown = tasks.resolveTask({ definition: { type: "tessel", target: "moon" } }) ?? null;
  const [configType, configurations] = registered.configurations;
  const [adapterType, adapter] = registered.adapter;
  registered.configuration({ affectsConfiguration: (s) => s === "tessel.server.path" });
  await new Promise((r) => setTimeout(r, 0));
  await extension.deactivate();
  console.log(JSON.stringify({
    subscriptions: context.subscriptions.length,
    taskType, configType, adapterType,
    tasks: provided.map((t) => ({ name: t.name, definition: t.definition, execution: t.execution })),
    fromFile: { name: fromFile.name, scope: fromFile.scope, execution: fromFile.execution }, unknown,
    noLaunchJson: configurations.resolveDebugConfiguration(undefined, {}),
    given: configurations.resolveDebugConfiguration(undefined, { type: "tessel", request: "launch", name: "x", program: "p" }),
    adapter: adapter.createDebugAdapterDescriptor({}),
    seen,
  }));
})().catch((e) => { console.error(e); process.exit(1); });
"""


class Entry(unittest.TestCase):
    SETTINGS = {"tessel.server.path": "/opt/t/tessel-lsp", "tessel.debugger.path": "/opt/t/tessel-dap",
                "tessel.runner.path": "/opt/t/tessel-run", "tessel.bake.path": "/opt/t/tessel-bake",
                "tessel.emulator.path": "/opt/t/tessel-qemu-run", "tessel.firmware.image": "/opt/t/fw.elf"}

    def activate(self, settings):
        r = subprocess.run(["node", "-e", PROBE], capture_output=True, text=True, timeout=WAIT,
                           env=dict(os.environ, SETTINGS=json.dumps(settings),
                                    ENTRY=os.path.join(EXTENSION, "extension.js")))
        self.assertEqual(r.returncode, 0, r.stderr)
        return json.loads(r.stdout)

    def test_it_starts_the_tools_of_the_settings(self):
        seen = self.activate(self.SETTINGS)
        self.assertEqual(seen["subscriptions"], 4)
        self.assertEqual((seen["taskType"], seen["configType"], seen["adapterType"]), ("tessel", "tessel", "tessel"))
        first = seen["seen"]["started"][0]
        self.assertEqual(first["server"], {"command": "/opt/t/tessel-lsp"})
        self.assertEqual([s["language"] for s in first["options"]["documentSelector"]], ["tessel", "tessel"])
        # A change of the server's path starts it again.
        self.assertEqual((len(seen["seen"]["started"]), seen["seen"]["stopped"]), (2, 2))
        self.assertEqual(seen["adapter"], {"command": "/opt/t/tessel-dap", "args": []})
        host, emulator = seen["tasks"]
        self.assertEqual((host["name"], emulator["name"]), ("run on the host", "run on the emulator"))
        self.assertEqual(host["execution"], {"process": "/opt/t/tessel-run", "args": ["${file}"]})
        self.assertEqual(emulator["execution"]["process"], "/bin/sh")
        self.assertEqual(emulator["execution"]["args"][3:],
                         ["/opt/t/tessel-bake", "/opt/t/fw.elf", "/opt/t/tessel-qemu-run", "${file}"])
        self.assertEqual(seen["fromFile"], {"name": "run on the host", "scope": "folder", "execution": {
            "process": "/opt/t/tessel-run", "args": ["--max-lines", "50", "a.bas"]}})
        self.assertIsNone(seen["unknown"])

    def test_f5_with_no_launch_configuration_debugs_the_open_file_on_the_host(self):
        seen = self.activate(self.SETTINGS)
        self.assertEqual(seen["noLaunchJson"], {"type": "tessel", "request": "launch", "name": "Debug on the host",
                                                "program": "${file}", "target": "host"})
        self.assertEqual(seen["given"]["program"], "p")

    def test_the_image_by_default_is_the_one_installed_beside_tessel_bake(self):
        tree = Installed.tree()
        settings = dict(self.SETTINGS, **{"tessel.bake.path": "tessel-bake", "tessel.firmware.image": ""})
        old = os.environ["PATH"]
        os.environ["PATH"] = os.path.join(tree, "bin") + os.pathsep + old
        try:
            seen = self.activate(settings)
        finally:
            os.environ["PATH"] = old
        self.assertEqual(seen["tasks"][1]["execution"]["args"][3:5],
                         ["tessel-bake", os.path.join(os.path.realpath(tree), "share", "tessel", "firmware",
                                                      "tessel_fw.elf")])
        # A tessel-bake that is not there: the default prefix's, for the run to refuse.
        seen = self.activate(dict(settings, **{"tessel.bake.path": "/nowhere/tessel-bake"}))
        self.assertEqual(seen["tasks"][1]["execution"]["args"][4], "/usr/local/share/tessel/firmware/tessel_fw.elf")

    def test_the_emulator_tasks_script_hands_each_path_over_as_it_is(self):
        seen = self.activate(self.SETTINGS)
        script = seen["tasks"][1]["execution"]["args"][1]
        with tempfile.TemporaryDirectory() as d:
            log = os.path.join(d, "log")
            # Stand-ins: the bake writes its output file, the runner reads
            # it and ends with a status of its own.
            bake = os.path.join(d, "bake")
            run = os.path.join(d, "run")
            with open(bake, "w") as f:
                f.write('#!/bin/sh\nprintf "bake|%s\\n" "$@" >> "$LOG"\nshift 3\necho image > "$2"\n')
            with open(run, "w") as f:
                f.write('#!/bin/sh\nprintf "run|%s\\n" "$@" >> "$LOG"\ncat "$1" >> "$LOG"\nexit 3\n')
            os.chmod(bake, 0o755)
            os.chmod(run, 0o755)
            program = os.path.join(d, 'a "$(touch x)" b.bas')
            r = subprocess.run(["/bin/sh", "-c", script, "tessel-emulator", bake, "/fw $HOME.elf", run, program],
                               cwd=d, env=dict(os.environ, LOG=log), capture_output=True, text=True, timeout=WAIT)
            self.assertEqual(r.returncode, 3, r.stderr)
            with open(log) as f:
                lines = f.read().splitlines()
            self.assertFalse(os.path.exists(os.path.join(d, "x")))
        self.assertEqual(lines[:3], ["bake|--image", "bake|/fw $HOME.elf", "bake|" + program])
        self.assertEqual(lines[3], "bake|-o")
        made = lines[4][len("bake|"):]
        self.assertEqual(lines[5:], ["run|" + made, "image"])
        # The baked image's folder is gone once the run has ended.
        self.assertFalse(os.path.exists(os.path.dirname(made)))


if __name__ == "__main__":
    unittest.main(verbosity=2)
