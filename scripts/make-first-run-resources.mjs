#!/usr/bin/env node
// Writes the first-run page's pictures and sounds into a resource folder:
//   node scripts/make-first-run-resources.mjs <folder>
// The pictures are drawn here as SVG (the launcher's panel with the rows a
// tour step speaks of, the logo, the pointer) and turned into PNG by ffmpeg's
// SVG decoder (librsvg); the web view decodes PNG whatever the name says.
// The sounds are short tones that ffmpeg synthesises and encodes as MPEG
// audio layer III. ffmpeg is a build dependency (scripts/install-deps).
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const FONT = "DejaVu Sans, sans-serif";
const ACCENT = "#7a4fd0";

const escape = (text) => text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");

// A row's picture: a rounded tile of `color` with a simple white mark.
function tile(x, y, color, mark) {
  const marks = {
    file: `<path d="M${x + 9} ${y + 6}h10l6 6v14h-16z" fill="#fff"/><path d="M${x + 19} ${y + 6}v6h6" fill="none" stroke="${color}" stroke-width="1.5"/>`,
    folder: `<path d="M${x + 6} ${y + 10}h7l2 2h11v13h-20z" fill="#fff"/>`,
    app: `<circle cx="${x + 16}" cy="${y + 16}" r="8" fill="none" stroke="#fff" stroke-width="3"/>`,
    calc: `<path d="M${x + 9} ${y + 13}h14M${x + 9} ${y + 19}h14" stroke="#fff" stroke-width="3" stroke-linecap="round"/>`,
    link: `<path d="M${x + 10} ${y + 20}l12-8M${x + 10} ${y + 14}a4 4 0 0 1 6-4M${x + 16} ${y + 22}a4 4 0 0 0 6-4" stroke="#fff" stroke-width="3" fill="none" stroke-linecap="round"/>`,
    send: `<path d="M${x + 7} ${y + 16}l18-8-6 18-3-7z" fill="#fff"/>`,
    note: `<path d="M${x + 9} ${y + 8}h14v16h-14zM${x + 12} ${y + 13}h8M${x + 12} ${y + 17}h8M${x + 12} ${y + 21}h5" fill="none" stroke="#fff" stroke-width="2"/>`,
    color: `<circle cx="${x + 12}" cy="${y + 13}" r="5" fill="#ffd54a"/><circle cx="${x + 20}" cy="${y + 13}" r="5" fill="#4ad0ff"/><circle cx="${x + 16}" cy="${y + 20}" r="5" fill="#ff6fa8"/>`,
    bell: `<path d="M${x + 10} ${y + 21}v-6a6 6 0 0 1 12 0v6h2v2h-16v-2z" fill="#fff"/><circle cx="${x + 16}" cy="${y + 25}" r="2" fill="#fff"/>`,
    web: `<circle cx="${x + 16}" cy="${y + 16}" r="9" fill="none" stroke="#fff" stroke-width="2"/><path d="M${x + 7} ${y + 16}h18M${x + 16} ${y + 7}c-5 6-5 12 0 18c5-6 5-12 0-18" fill="none" stroke="#fff" stroke-width="2"/>`,
  };
  return `<rect x="${x}" y="${y}" width="32" height="32" rx="8" fill="${color}"/>${marks[mark] ?? ""}`;
}

// The launcher's panel: the search field with `query`, then `rows`
// ({mark, color, name, detail, side}), the first one selected.
function panel({ query, rows, width = 560 }) {
  const height = 76 + rows.length * 52 + 16;
  const parts = [
    `<defs><linearGradient id="bg" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="#221c36"/><stop offset="1" stop-color="#161320"/></linearGradient></defs>`,
    `<rect width="${width}" height="${height}" rx="18" fill="url(#bg)"/>`,
    `<rect x="16" y="16" width="${width - 32}" height="44" rx="10" fill="#2d2746"/>`,
    `<circle cx="40" cy="38" r="7" fill="none" stroke="#b9aee0" stroke-width="2.5"/><path d="M45 43l5 5" stroke="#b9aee0" stroke-width="2.5" stroke-linecap="round"/>`,
    `<text x="60" y="44" font-family="${FONT}" font-size="17" fill="#f1eefa">${escape(query)}</text>`,
  ];
  rows.forEach((row, i) => {
    const y = 72 + i * 52;
    if (i === 0) parts.push(`<rect x="10" y="${y}" width="${width - 20}" height="48" rx="10" fill="${ACCENT}" fill-opacity="0.35"/>`);
    parts.push(tile(22, y + 8, row.color, row.mark));
    parts.push(`<text x="66" y="${y + 22}" font-family="${FONT}" font-size="15" fill="#f1eefa">${escape(row.name)}</text>`);
    parts.push(`<text x="66" y="${y + 40}" font-family="${FONT}" font-size="12" fill="#a49dbb">${escape(row.detail)}</text>`);
    if (row.side) {
      parts.push(`<text x="${width - 24}" y="${y + 30}" text-anchor="end" font-family="${FONT}" font-size="12" fill="#a49dbb">${escape(row.side)}</text>`);
    }
  });
  return `<svg xmlns="http://www.w3.org/2000/svg" width="${width}" height="${height}" viewBox="0 0 ${width} ${height}">${parts.join("")}</svg>`;
}

const BLUE = "#3f7fd8", GREEN = "#2f9e6e", ORANGE = "#e07b39", PINK = "#d04f8e", TEAL = "#2a9bb0", VIOLET = ACCENT;

const PANELS = {
  "hfyh.avif": { query: "Welcome", rows: [
    { mark: "app", color: VIOLET, name: "Vantrel Settings", detail: "Make the launcher your own", side: "Super+1" },
    { mark: "file", color: BLUE, name: "Welcome.pdf", detail: "~/Documents", side: "Super+2" },
    { mark: "calc", color: ORANGE, name: "2 + 2 = 4", detail: "Calculator", side: "Super+3" },
  ] },
  "hiyg.avif": { query: "report", rows: [
    { mark: "file", color: BLUE, name: "Quarterly report.pdf", detail: "~/Documents/Work", side: "Super+1" },
    { mark: "folder", color: TEAL, name: "Reports", detail: "~/Documents", side: "Super+2" },
    { mark: "file", color: GREEN, name: "report-figures.ods", detail: "~/Downloads", side: "Super+3" },
    { mark: "app", color: ORANGE, name: "Text Editor", detail: "Application", side: "Super+4" },
  ] },
  "bqhy.avif": { query: "Instant Send: holiday.jpg", rows: [
    { mark: "folder", color: TEAL, name: "Move to...", detail: "Pick a folder", side: "File" },
    { mark: "folder", color: BLUE, name: "Copy to...", detail: "Pick a folder", side: "File" },
    { mark: "app", color: ORANGE, name: "Open with...", detail: "Pick an application", side: "File" },
  ] },
  "hgpy.avif": { query: "Instant Send: https://example.com/?utm_source=x", rows: [
    { mark: "link", color: GREEN, name: "Copy clean URL", detail: "https://example.com/", side: "URL" },
    { mark: "web", color: BLUE, name: "Search the web", detail: "For the selected text", side: "Text" },
  ] },
  "glqu.avif": { query: "Create Superlink", rows: [
    { mark: "link", color: VIOLET, name: "Create Superlink", detail: "Link to any app or website", side: "Command" },
  ] },
  "grzs.avif": { query: "gh", rows: [
    { mark: "link", color: GREEN, name: "GitHub issues", detail: "github.com/issues?q={query}", side: "Superlink" },
    { mark: "link", color: BLUE, name: "Team calendar", detail: "calendar.example.com", side: "Superlink" },
  ] },
  "hhzi.avif": { query: "12 * 3 + 4", rows: [
    { mark: "calc", color: ORANGE, name: "40", detail: "12 * 3 + 4", side: "Calculator" },
  ] },
  "hidk.avif": { query: "5 miles in km", rows: [
    { mark: "calc", color: ORANGE, name: "8.05 km", detail: "5 miles in km", side: "Calculator" },
  ] },
  "hiqy.avif": { query: "today + 90 days", rows: [
    { mark: "calc", color: ORANGE, name: "Tuesday, 17 March", detail: "today + 90 days", side: "Calculator" },
  ] },
  "togp.avif": { query: "color", rows: [
    { mark: "color", color: PINK, name: "Color Picker", detail: "Pick a colour anywhere on the screen", side: "Command" },
  ] },
  "gjcm.avif": { query: "notes", rows: [
    { mark: "note", color: GREEN, name: "Notes", detail: "Write it down without leaving the keyboard", side: "Command" },
  ] },
  "hjtn.avif": { query: "remind me", rows: [
    { mark: "bell", color: BLUE, name: "Create Reminder", detail: "Tomorrow at 9:00", side: "Command" },
  ] },
  "hfvx.avif": { query: "example.com", rows: [
    { mark: "web", color: BLUE, name: "Open in your browser", detail: "https://example.com", side: "Web" },
    { mark: "web", color: TEAL, name: "Search the web", detail: "example.com", side: "Web" },
  ] },
};

const svg = (width, height, body) =>
  `<svg xmlns="http://www.w3.org/2000/svg" width="${width}" height="${height}" viewBox="0 0 ${width} ${height}">${body}</svg>`;

const PICTURES = {
  ...Object.fromEntries(Object.entries(PANELS).map(([name, content]) => [name, panel(content)])),
  // The start screen's background: the night sky the logo rises on.
  "694l.avif": svg(960, 600,
    `<defs><radialGradient id="g" cx="0.5" cy="0.35" r="0.8"><stop offset="0" stop-color="#4b2f96"/><stop offset="0.6" stop-color="#1d163a"/><stop offset="1" stop-color="#0c0a18"/></radialGradient></defs>` +
    `<rect width="960" height="600" fill="url(#g)"/>` +
    Array.from({ length: 40 }, (_, i) => `<circle cx="${(i * 173) % 960}" cy="${(i * 97) % 600}" r="${1 + (i % 3) * 0.6}" fill="#fff" fill-opacity="${0.3 + (i % 5) * 0.12}"/>`).join("")),
  "icon2.webp": readFileSync(join(here, "..", "resources", "vantrel.svg"), "utf8"),
  // The title screen's cover: rows of the panel, tilted by the page.
  "mch.avif": panel({ query: "", rows: [
    { mark: "app", color: VIOLET, name: "Vantrel", detail: "", side: "" },
    { mark: "file", color: BLUE, name: "", detail: "", side: "" },
    { mark: "folder", color: TEAL, name: "", detail: "", side: "" },
  ], width: 420 }),
  "point.webp": svg(64, 64, `<path d="M8 32 L52 10 L40 32 L52 54 Z" fill="#f1eefa" stroke="${ACCENT}" stroke-width="4" stroke-linejoin="round"/>`),
  "chevron.webp": svg(48, 48, `<path d="M18 10 L32 24 L18 38" fill="none" stroke="#f1eefa" stroke-width="6" stroke-linecap="round" stroke-linejoin="round"/>`),
};

// The sounds: a soft tick, a rising chime, a short low note (a comma in an
// expression is escaped for the filter graph).
const SOUNDS = {
  "t20.mp3": "0.5*sin(2*PI*1200*t)*exp(-40*t)",
  "imc.mp3": "0.3*sin(2*PI*660*t)*exp(-5*t)+0.25*sin(2*PI*990*t)*exp(-6*t)*gte(t\\,0.12)+0.2*sin(2*PI*1320*t)*exp(-7*t)*gte(t\\,0.24)",
  "t4.mp3": "0.45*sin(2*PI*440*t)*exp(-12*t)",
};
const SOUND_SECONDS = { "t20.mp3": 0.15, "imc.mp3": 0.9, "t4.mp3": 0.3 };

function ffmpeg(args) {
  execFileSync("ffmpeg", ["-hide_banner", "-loglevel", "error", "-y", ...args], { stdio: ["ignore", "inherit", "inherit"] });
}

const folder = process.argv[2];
if (!folder) {
  console.error("usage: make-first-run-resources.mjs <folder>");
  process.exit(2);
}
mkdirSync(folder, { recursive: true });
const work = mkdtempSync(join(tmpdir(), "vantrel-first-run-"));
try {
  for (const [name, picture] of Object.entries(PICTURES)) {
    const source = join(work, name + ".svg");
    const drawn = join(work, name + ".png");
    writeFileSync(source, picture);
    ffmpeg(["-i", source, "-frames:v", "1", "-f", "image2", "-c:v", "png", drawn]);
    writeFileSync(join(folder, name), readFileSync(drawn));
  }
  for (const [name, wave] of Object.entries(SOUNDS)) {
    ffmpeg(["-f", "lavfi", "-i", `aevalsrc=${wave}:s=44100:d=${SOUND_SECONDS[name]}`, "-ac", "1", "-c:a", "libmp3lame", "-b:a", "96k",
      "-f", "mp3", join(folder, name)]);
  }
} finally {
  rmSync(work, { recursive: true, force: true });
}
