#!/usr/bin/env node
// Writes the first-run page's pictures and sounds into a resource folder:
//   node scripts/make-first-run-resources.mjs <folder>
// They are placeholders under their fixed names. Every picture is a small
// PNG of one colour (the web view decodes PNG whatever the name says), every
// sound a few frames of silent MPEG audio layer III.
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { deflateSync } from "node:zlib";

const PICTURES = [
  "694l.avif", "icon2.webp", "mch.avif", "point.webp", "chevron.webp", "hfyh.avif", "hiyg.avif", "bqhy.avif", "hgpy.avif",
  "glqu.avif", "grzs.avif", "hhzi.avif", "hidk.avif", "hiqy.avif", "togp.avif", "gjcm.avif", "hjtn.avif", "hfvx.avif",
];
const SOUNDS = ["t20.mp3", "imc.mp3", "t4.mp3"];

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, "ascii");
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

// A `size` × `size` RGB picture of one colour.
function png(size, [r, g, b]) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(size, 0);
  header.writeUInt32BE(size, 4);
  header[8] = 8; // bits per sample
  header[9] = 2; // RGB
  const row = Buffer.concat([Buffer.from([0]), Buffer.from(Array.from({ length: size }, () => [r, g, b]).flat())]);
  const pixels = deflateSync(Buffer.concat(Array.from({ length: size }, () => row)));
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", pixels),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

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
