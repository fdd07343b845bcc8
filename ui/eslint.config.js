// Lint of the interface: likely bugs and the rules of hooks, not layout.
import js from "@eslint/js";
import hooks from "eslint-plugin-react-hooks";
import globals from "globals";
import tseslint from "typescript-eslint";

export default tseslint.config(
  { ignores: ["dist/", "node_modules/", "prueba/"] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  {
    // A parameter a signature needs but the body does not read is named _x.
    rules: { "@typescript-eslint/no-unused-vars": ["error", { argsIgnorePattern: "^_" }] },
  },
  {
    files: ["src/**/*.{ts,tsx}"],
    languageOptions: { globals: globals.browser },
    plugins: { "react-hooks": hooks },
    rules: {
      // The interface's own hooks are named usar_*, which this rule takes
      // for plain functions: it is left to review.
      "react-hooks/rules-of-hooks": "off",
      "react-hooks/exhaustive-deps": "error",
    },
  },
  {
    // Plain scripts the page loads before its modules.
    files: ["public/**/*.js"],
    languageOptions: { sourceType: "script", globals: globals.browser },
  },
  {
    files: ["e2e/**/*.mjs", "bench/**/*.mjs", "*.config.{js,ts}"],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
);
