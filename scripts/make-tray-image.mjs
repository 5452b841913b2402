#!/usr/bin/env node
// Writes the tray icon's image, a placeholder: a black ring on a transparent
// 22 × 22 square (drawn as a template, only its alpha counts).
//   node scripts/make-tray-image.mjs <file>
import { mkdirSync, writeFileSync } from "node:fs";
import { dirname } from "node:path";
import { rgbaPng } from "./png.mjs";

const file = process.argv[2];
if (!file) {
  console.error("usage: make-tray-image.mjs <file>");
  process.exit(2);
}
const SIZE = 22;
const ring = (x, y) => {
  const d = Math.hypot(x + 0.5 - SIZE / 2, y + 0.5 - SIZE / 2);
  return d >= 6 && d <= 9 ? [0, 0, 0, 255] : [0, 0, 0, 0];
};
mkdirSync(dirname(file), { recursive: true });
writeFileSync(file, rgbaPng(SIZE, ring));
