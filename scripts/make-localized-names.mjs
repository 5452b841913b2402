#!/usr/bin/env node
// Writes the compiled-in rows of the localized application names.
//
// usage: node scripts/make-localized-names.mjs <items/localized_app_names.tsv> <output.inc>
//
// The output holds one C++ initializer per line, {key, language, name}, in
// the order of the data file; a key without names gives {key, "", ""}. The
// data file is checked first, and any fault stops the build with its line
// number: a line that is neither a key alone nor key, language and name; an
// unknown language code; languages out of the fixed order or repeated; a
// key whose lines are not together; an empty text or a control character.
import { readFileSync, writeFileSync } from 'node:fs';

const LANGUAGES = ['es', 'de', 'fr', 'it', 'ja', 'zh', 'ko', 'pt', 'ru', 'ar', 'hi', 'nl', 'tr', 'pl', 'sv'];

const [source, output] = process.argv.slice(2);
if (!source || !output) {
  console.error('usage: make-localized-names.mjs <data.tsv> <output.inc>');
  process.exit(2);
}

function fail(line, message) {
  console.error(`${source}:${line}: ${message}`);
  process.exit(1);
}

const rows = [];
const finishedKeys = new Set();
let currentKey = null;
let lastLanguage = -1;

readFileSync(source, 'utf8')
  .split('\n')
  .forEach((text, index) => {
    const line = index + 1;
    if (text === '' || text.startsWith('#')) return;
    const fields = text.split('\t');
    if (fields.length !== 1 && fields.length !== 3) fail(line, 'expected a key, or key, language and name');
    for (const field of fields) {
      if (field === '') fail(line, 'empty field');
      if (/[\u0000-\u001f\u007f]/.test(field)) fail(line, 'control character');
      if (field !== field.trim()) fail(line, 'blank at the start or end of a field');
    }
    const [key, language, name] = fields;
    if (key !== currentKey) {
      if (finishedKeys.has(key)) fail(line, `the lines of "${key}" are not together`);
      if (currentKey !== null) finishedKeys.add(currentKey);
      currentKey = key;
      lastLanguage = -1;
    } else if (fields.length === 1 || lastLanguage === -2) {
      fail(line, `"${key}" is listed alone and with names`);
    }
    if (fields.length === 1) {
      lastLanguage = -2;
      rows.push([key, '', '']);
      return;
    }
    const position = LANGUAGES.indexOf(language);
    if (position < 0) fail(line, `unknown language "${language}"`);
    if (position <= lastLanguage) fail(line, `language "${language}" repeated or out of order`);
    lastLanguage = position;
    rows.push([key, language, name]);
  });

// JSON string syntax is C++ string syntax for these texts: no control
// characters, and non-ASCII stays as UTF-8 bytes.
const body = rows.map((row) => `{${row.map((field) => JSON.stringify(field)).join(', ')}},`).join('\n');
writeFileSync(output, `// Generated from ${source.split('/').pop()}; do not edit.\n${body}\n`);
