// Validates SARIF logs against the SARIF 2.1.0 schema.
// Usage: node validate.mjs PACKAGES_DIR FILE...; PACKAGES_DIR holds the
// node_modules that npm ci installed from this folder's lock file. Each
// file's errors go to standard output; the status is 1 when a file fails.
import { createRequire } from "node:module";
import { readFileSync } from "node:fs";
import { join } from "node:path";

const [packages, ...files] = process.argv.slice(2);
const require = createRequire(join(packages, "package.json"));
const Ajv2020 = require("ajv/dist/2020").default;
const addFormats = require("ajv-formats").default;

const schema = JSON.parse(
  readFileSync(require.resolve("@microsoft/sarif-multitool-linux/sarif-2.1.0.json"), "utf8"),
);
// The schema is written loosely for strict mode (a "required" under
// "anyOf" names properties defined beside it); formats are still checked.
const ajv = new Ajv2020({ allErrors: true, strict: false, validateFormats: true });
addFormats(ajv);
const validate = ajv.compile(schema);

let failed = false;
for (const file of files) {
  const log = JSON.parse(readFileSync(file, "utf8"));
  if (!validate(log)) {
    failed = true;
    console.log(`${file}: ${ajv.errorsText(validate.errors, { separator: "\n  " })}`);
  }
}
process.exit(failed ? 1 : 0);
