// In the bundle in place of @codemirror/language and @lezer/common: the
// editor has no language package, and of @codemirror/commands it takes
// only the undo history, which uses neither. Without this the bundle would
// carry the syntax tree's code for nothing (its modules have effects at
// load, so no tree shaking drops them). A command that needs them, should
// one ever be used, throws, naming what it missed.
const absent = (name) => () => {
  throw new Error(`the editor has no language package: ${name}`);
};
export const IndentContext = absent("IndentContext");
export const getIndentation = absent("getIndentation");
export const indentString = absent("indentString");
export const syntaxTree = absent("syntaxTree");
export const matchBrackets = absent("matchBrackets");
export const getIndentUnit = absent("getIndentUnit");
export const indentUnit = absent("indentUnit");
export const NodeProp = absent("NodeProp");
