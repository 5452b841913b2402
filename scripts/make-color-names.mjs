#!/usr/bin/env node
// Writes the colour picker's naming table from the npm package "ntcjs" (the
// published Name that Color list of 1,566 colours).
//
// usage: node scripts/make-color-names.mjs [output.ts]
//        (default: pages/src/launcher/color_names.ts; run after `npm ci` in pages/)
//
// Each entry is [six upper-case hex digits, name], in the list's order. The
// list is checked first: a malformed entry or a repeated value stops the
// script with its index.
import { writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const output = process.argv[2] ?? join(root, 'pages/src/launcher/color_names.ts');
const require = createRequire(join(root, 'pages/package.json'));
const { names } = require('ntcjs');

const seen = new Set();
names.forEach(([hex, name], i) => {
  if (!/^[0-9A-F]{6}$/.test(hex) || typeof name !== 'string' || name === '' || name.includes('"')) {
    console.error(`entry ${i}: malformed ${JSON.stringify([hex, name])}`);
    process.exit(1);
  }
  if (seen.has(hex)) {
    console.error(`entry ${i}: ${hex} repeated`);
    process.exit(1);
  }
  seen.add(hex);
});

const lines = names.map(([hex, name]) => `  ["${hex}", "${name}"],`);
writeFileSync(
  output,
  '// The colour names of the published Name that Color list, [hex digits, name].\n' +
    '// Written by scripts/make-color-names.mjs from the npm package "ntcjs"; do not edit.\n' +
    'export const COLOR_NAMES: ReadonlyArray<readonly [string, string]> = [\n' +
    lines.join('\n') +
    '\n];\n',
);
console.log(`${names.length} colour names written to ${output}`);
