#!/usr/bin/env node
// Writes the first-run page's pictures and sounds into a resource folder:
//   node scripts/make-first-run-resources.mjs <folder>
// They are placeholders under their fixed names. Every picture is a small
// PNG of one colour (the web view decodes PNG whatever the name says), every
// sound a few frames of silent MPEG audio layer III.
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { png } from "./png.mjs";

const PICTURES = [
  "694l.avif", "icon2.webp", "mch.avif", "point.webp", "chevron.webp", "hfyh.avif", "hiyg.avif", "bqhy.avif", "hgpy.avif",
  "glqu.avif", "grzs.avif", "hhzi.avif", "hidk.avif", "hiqy.avif", "togp.avif", "gjcm.avif", "hjtn.avif", "hfvx.avif",
];
const SOUNDS = ["t20.mp3", "imc.mp3", "t4.mp3"];

// Silent frames: MPEG-1 layer III, 128 kbit/s, 44.1 kHz, mono, no padding
// (417 bytes each); all-zero side information decodes to silence.
function silence(frames) {
  const frame = Buffer.alloc(417);
  frame.set([0xff, 0xfb, 0x90, 0xc0]);
  return Buffer.concat(Array.from({ length: frames }, () => frame));
}

const folder = process.argv[2];
if (!folder) {
  console.error("usage: make-first-run-resources.mjs <folder>");
  process.exit(2);
}
mkdirSync(folder, { recursive: true });
PICTURES.forEach((name, i) => writeFileSync(join(folder, name), png(16, [40 + i * 10, 80, 160])));
for (const name of SOUNDS) writeFileSync(join(folder, name), silence(10));
