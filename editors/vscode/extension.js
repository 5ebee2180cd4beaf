// The tessel BASIC extension: the language server (tessel-lsp), the debug
// adapter (tessel-dap) for the debugger type "tessel", and the tasks that run
// a program on the host (tessel-run) or on the emulated board (the installed
// tessel-bake and tessel-qemu-run). The tools are found by the settings
// tessel.*.path, the installed names on PATH by default.
"use strict";

const fs = require("fs");
const path = require("path");
const vscode = require("vscode");
const { LanguageClient } = require("vscode-languageclient/node");

const LANGUAGE = "tessel";
const TASK_TYPE = "tessel";

// The emulator task's script, run by sh with the paths as its arguments, so
// that no path is ever read as shell code: $1 tessel-bake, $2 the firmware
// image, $3 tessel-qemu-run, $4 the program. The image with the program baked
// in lives in a folder of its own, removed however the run ends.
const EMULATOR_SCRIPT = [
  'dir=$(mktemp -d) || exit 13',
  'trap \'rm -rf "$dir"\' EXIT',
  "trap 'exit 130' INT TERM HUP",
  '"$1" --image "$2" "$4" -o "$dir/program.elf" || exit $?',
  '"$3" "$dir/program.elf"',
].join("\n");

let client;

function setting(name) {
  return vscode.workspace.getConfiguration("tessel").get(name);
}

// The first PATH folder that holds an executable of the name, or undefined;
// a name with a slash is taken as it is.
function onPath(command) {
  if (command.includes(path.sep)) return command;
  for (const dir of (process.env.PATH || "").split(path.delimiter)) {
    if (!dir) continue;
    const candidate = path.join(dir, command);
    try {
      fs.accessSync(candidate, fs.constants.X_OK);
      return candidate;
    } catch {
      // not in this folder
    }
  }
  return undefined;
}

// The firmware image the emulator task bakes a program into: the setting, or
// the one make install puts under the prefix of the installed tessel-bake.
function firmwareImage() {
  const image = setting("firmware.image");
  if (image) return image;
  let prefix = "/usr/local";
  const bake = onPath(setting("bake.path"));
  try {
    if (bake) prefix = path.dirname(path.dirname(fs.realpathSync(bake)));
  } catch {
    // a path that is not there: the task's run says so
  }
  return path.join(prefix, "share", "tessel", "firmware", "tessel_fw.elf");
}

function startServer() {
  client = new LanguageClient(
    "tessel",
    "tessel BASIC",
    { command: setting("server.path") },
    { documentSelector: [{ scheme: "file", language: LANGUAGE }, { scheme: "untitled", language: LANGUAGE }] },
  );
  return client.start();
}

async function restartServer() {
  if (client) await client.stop();
  client = undefined;
  return startServer();
}

// The execution of a task of the definition {target, program, maxLines}.
function taskExecution(definition) {
  const program = definition.program || "${file}";
  if (definition.target === "emulator") {
    return new vscode.ProcessExecution("/bin/sh", [
      "-c",
      EMULATOR_SCRIPT,
      "tessel-emulator",
      setting("bake.path"),
      firmwareImage(),
      setting("emulator.path"),
      program,
    ]);
  }
  const limit = definition.maxLines ? ["--max-lines", String(definition.maxLines)] : [];
  return new vscode.ProcessExecution(setting("runner.path"), [...limit, program]);
}

const TASK_NAMES = { host: "run on the host", emulator: "run on the emulator" };

function task(definition, scope) {
  const t = new vscode.Task(
    definition,
    scope || vscode.TaskScope.Workspace,
    TASK_NAMES[definition.target],
    "tessel",
    taskExecution(definition),
  );
  t.presentationOptions = { clear: true };
  return t;
}

const taskProvider = {
  provideTasks() {
    return Object.keys(TASK_NAMES).map((target) => task({ type: TASK_TYPE, target }));
  },
  // A task of tasks.json: its own definition, its own execution.
  resolveTask(t) {
    const definition = t.definition;
    if (!(definition.target in TASK_NAMES)) return undefined;
    return task(definition, t.scope);
  },
};

const debugConfigurationProvider = {
  // F5 with no launch.json: the open program on the host.
  resolveDebugConfiguration(folder, config) {
    if (!config.type && !config.request && !config.name) {
      const editor = vscode.window.activeTextEditor;
      if (!editor || editor.document.languageId !== LANGUAGE) return config;
      return { type: "tessel", request: "launch", name: "Debug on the host", program: "${file}", target: "host" };
    }
    return config;
  },
};

const debugAdapterFactory = {
  createDebugAdapterDescriptor() {
    return new vscode.DebugAdapterExecutable(setting("debugger.path"), []);
  },
};

exports.activate = (context) => {
  context.subscriptions.push(
    vscode.tasks.registerTaskProvider(TASK_TYPE, taskProvider),
    vscode.debug.registerDebugConfigurationProvider("tessel", debugConfigurationProvider),
    vscode.debug.registerDebugAdapterDescriptorFactory("tessel", debugAdapterFactory),
    vscode.workspace.onDidChangeConfiguration((e) => {
      if (e.affectsConfiguration("tessel.server.path")) restartServer();
    }),
  );
  return startServer();
};

exports.deactivate = () => (client ? client.stop() : undefined);
