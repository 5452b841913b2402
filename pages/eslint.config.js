// The pages' lint: ESLint's and typescript-eslint's recommended rules over
// every page source, the shell's sources, the contract generator and the
// build configuration. The test command runs it (pages/CMakeLists.txt).
import js from "@eslint/js";
import { defineConfig, globalIgnores } from "eslint/config";
import globals from "globals";
import tseslint from "typescript-eslint";

export default defineConfig(
  // Build output, the packer's fixture site and the generated command module.
  globalIgnores(["**/dist/", "packer/", "src/contract/commands.ts"]),
  js.configs.recommended,
  tseslint.configs.recommended,
  // The generator, its test and the build configuration run under Node.
  { files: ["**/*.mjs", "vite.config.ts"], languageOptions: { globals: globals.node } },
);
