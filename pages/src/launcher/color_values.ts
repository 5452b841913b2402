// What the colour picker view computes from colour texts: the name of a
// colour from the naming table, the value texts of the seven formats, and
// the contrast of two colours with its accessibility marks.
import { COLOR_NAMES } from "./color_names";

export const FORMATS = ["hex", "rgb", "hsl", "hsv", "oklab", "oklch", "cmyk"] as const;
export type ColorFormat = (typeof FORMATS)[number];

export function isFormat(value: unknown): value is ColorFormat {
  return typeof value === "string" && (FORMATS as readonly string[]).includes(value);
}

// The format after `format`, hex again after cmyk.
export function nextFormat(format: ColorFormat): ColorFormat {
  return FORMATS[(FORMATS.indexOf(format) + 1) % FORMATS.length];
}

// Red, green and blue from 0 to 255 and alpha from 0 to 1.
export interface Rgba {
  r: number;
  g: number;
  b: number;
  a: number;
}

const HEX = /^#?([0-9a-f]{3,4}|[0-9a-f]{6}|[0-9a-f]{8})$/i;

// A hex colour text (#RGB, #RGBA, #RRGGBB or #RRGGBBAA, the "#" optional),
// or null.
export function parseHex(value: string): Rgba | null {
  const match = HEX.exec(value.trim());
  if (!match) return null;
  let digits = match[1];
  if (digits.length <= 4) digits = [...digits].map((d) => d + d).join("");
  const byte = (i: number) => parseInt(digits.slice(i, i + 2), 16);
  return { r: byte(0), g: byte(2), b: byte(4), a: digits.length === 8 ? byte(6) / 255 : 1 };
}

// ---- naming ------------------------------------------------------------

// Hue, saturation and lightness from 0 to 1.
function hslOf(r: number, g: number, b: number): [number, number, number] {
  const [R, G, B] = [r / 255, g / 255, b / 255];
  const max = Math.max(R, G, B);
  const min = Math.min(R, G, B);
  const l = (max + min) / 2;
  const delta = max - min;
  if (delta === 0) return [0, 0, l];
  const s = l > 0.5 ? delta / (2 - max - min) : delta / (max + min);
  let h: number;
  if (max === R) h = (G - B) / delta + (G < B ? 6 : 0);
  else if (max === G) h = (B - R) / delta + 2;
  else h = (R - G) / delta + 4;
  return [h / 6, s, l];
}

interface NamedColor {
  name: string;
  r: number;
  g: number;
  b: number;
  h: number;
  s: number;
  l: number;
}

let table: Map<string, NamedColor> | null = null;

// The table with each entry's components, built on first use.
function namedColors(): Map<string, NamedColor> {
  if (table) return table;
  table = new Map();
  for (const [hex, name] of COLOR_NAMES) {
    const r = parseInt(hex.slice(0, 2), 16);
    const g = parseInt(hex.slice(2, 4), 16);
    const b = parseInt(hex.slice(4, 6), 16);
    const [h, s, l] = hslOf(r, g, b).map((x) => Math.trunc(x * 255));
    table.set(hex, { name, r, g, b, h, s, l });
  }
  return table;
}

// The naming table's name of a colour text: the entry of the same value, or
// else the nearest one by its components and its hue, saturation and
// lightness (the first entry wins a tie). Texts of the wrong length are
// named "Invalid Color: " and the text; a text that is no colour at all has
// no name ("").
export function colorName(value: string): string {
  let color = value.toUpperCase();
  if (color.length < 3 || color.length > 7) return `Invalid Color: ${color}`;
  if (color.length % 3 === 0) color = `#${color}`;
  if (color.length === 4) color = `#${color[1]}${color[1]}${color[2]}${color[2]}${color[3]}${color[3]}`;
  if (!/^#[0-9A-F]{6}$/.test(color)) return "";
  const names = namedColors();
  const exact = names.get(color.slice(1));
  if (exact) return exact.name;
  const r = parseInt(color.slice(1, 3), 16);
  const g = parseInt(color.slice(3, 5), 16);
  const b = parseInt(color.slice(5, 7), 16);
  const [h, s, l] = hslOf(r, g, b).map((x) => Math.trunc(x * 255));
  let best = "";
  let bestDistance = Infinity;
  for (const entry of names.values()) {
    const distance =
      (r - entry.r) ** 2 + (g - entry.g) ** 2 + (b - entry.b) ** 2 + 2 * ((h - entry.h) ** 2 + (s - entry.s) ** 2 + (l - entry.l) ** 2);
    if (distance < bestDistance) {
      bestDistance = distance;
      best = entry.name;
    }
  }
  return best;
}

// ---- value texts -------------------------------------------------------

// A number rounded to `places` decimals, written without trailing zeros
// (and never as "-0").
function rounded(value: number, places: number): string {
  const text = String(Number(value.toFixed(places)));
  return text === "-0" ? "0" : text;
}

const linear = (c: number) => (c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4);

// OKLab from sRGB (the published matrices).
export function oklab({ r, g, b }: Rgba): [number, number, number] {
  const [R, G, B] = [linear(r / 255), linear(g / 255), linear(b / 255)];
  const l = Math.cbrt(0.4122214708 * R + 0.5363325363 * G + 0.0514459929 * B);
  const m = Math.cbrt(0.2119034982 * R + 0.6806995451 * G + 0.1073969566 * B);
  const s = Math.cbrt(0.0883024619 * R + 0.2817188376 * G + 0.6299787005 * B);
  return [
    0.2104542553 * l + 0.793617785 * m - 0.0040720468 * s,
    1.9779984951 * l - 2.428592205 * m + 0.4505937099 * s,
    0.0259040371 * l + 0.7827717662 * m - 0.808675766 * s,
  ];
}

// OKLCH: lightness, chroma and the hue in degrees from 0 to 360 (0 for a
// colour without chroma).
export function oklch(color: Rgba): [number, number, number] {
  const [L, a, b] = oklab(color);
  const C = Math.sqrt(a * a + b * b);
  if (C < 0.0000005) return [L, C, 0];
  const h = (Math.atan2(b, a) * 180) / Math.PI;
  return [L, C, h < 0 ? h + 360 : h];
}

function hsvOf(r: number, g: number, b: number): [number, number, number] {
  const [R, G, B] = [r / 255, g / 255, b / 255];
  const max = Math.max(R, G, B);
  const delta = max - Math.min(R, G, B);
  const [h] = hslOf(r, g, b);
  return [h * 360, max === 0 ? 0 : (delta / max) * 100, max * 100];
}

// The text of a colour value in `format`; a value that does not read as a
// colour is shown as it is.
export function formatColor(value: string, format: ColorFormat): string {
  if (format === "hex") return value.toUpperCase();
  const color = parseHex(value);
  if (!color) return value;
  const { r, g, b, a } = color;
  const alpha = rounded(a, 2);
  switch (format) {
    case "rgb":
      return a < 1 ? `rgba(${r}, ${g}, ${b}, ${alpha})` : `rgb(${r}, ${g}, ${b})`;
    case "hsl": {
      const [h, s, l] = hslOf(r, g, b);
      return `hsl(${Math.round(h * 360)}, ${Math.round(s * 100)}%, ${Math.round(l * 100)}%)`;
    }
    case "hsv": {
      const [h, s, v] = hsvOf(r, g, b);
      return `hsv(${Math.round(h)}, ${Math.round(s)}%, ${Math.round(v)}%)`;
    }
    case "oklab":
      return `(${oklab(color)
        .map((x) => rounded(x, 5))
        .join(", ")})`;
    case "oklch":
      return `(${oklch(color)
        .map((x) => rounded(x, 5))
        .join(", ")})`;
    case "cmyk": {
      const k = 1 - Math.max(r, g, b) / 255;
      const part = (c: number) => (k === 1 ? 0 : Math.round(((1 - c / 255 - k) / (1 - k)) * 100));
      const text = `${part(r)}%, ${part(g)}%, ${part(b)}%, ${Math.round(k * 100)}%`;
      return a < 1 ? `(${text}, /, ${alpha})` : `(${text})`;
    }
  }
}

// ---- contrast ----------------------------------------------------------

function luminance({ r, g, b }: Rgba): number {
  const channel = (c: number) => {
    const s = c / 255;
    return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
}

// The WCAG 2 contrast ratio of two colours (1 when either is no colour).
export function contrastRatio(first: string, second: string): number {
  const a = parseHex(first);
  const b = parseHex(second);
  if (!a || !b) return 1;
  const [light, dark] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (light + 0.05) / (dark + 0.05);
}

export const CONTRAST_MARKS = [
  { mark: "AA", least: 4.5 },
  { mark: "AA+", least: 3 },
  { mark: "AAA", least: 7 },
  { mark: "AAA+", least: 4.5 },
  { mark: "UI", least: 3 },
] as const;

// The marks a ratio meets.
export function metMarks(ratio: number): string[] {
  return CONTRAST_MARKS.filter((m) => ratio >= m.least).map((m) => m.mark);
}

export const ratioText = (ratio: number) => `${ratio.toFixed(2)}:1`;
