// The dictionary entry as the launcher lays it out: the definition text the
// dictionary program prints (sections separated by " | ": the word, its
// parts of speech or pronunciation, then the senses, numbered from 1) turned
// into a heading, an origin and boxes of lines.
import type { Commands } from "../contract/commands";

export type Definition = Commands["define_word"]["reply"];

// Two-word names first, so that "proper noun" wins over "noun".
const NAMES = [
  "proper noun",
  "plural noun",
  "pronoun",
  "personal pronoun",
  "possessive pronoun",
  "possessive determiner",
  "reflexive pronoun",
  "demonstrative pronoun",
  "interrogative pronoun",
  "relative pronoun",
  "indefinite pronoun",
  "verb",
  "transitive verb",
  "intransitive verb",
  "auxiliary verb",
  "modal verb",
  "phrasal verb",
  "adjective",
  "comparative adjective",
  "superlative adjective",
  "adverb",
  "comparative adverb",
  "superlative adverb",
  "preposition",
  "conjunction",
  "coordinating conjunction",
  "subordinating conjunction",
  "correlative conjunction",
  "interjection",
  "determiner",
  "exclamation",
  "particle",
  "participle",
  "gerund",
  "infinitive",
  "noun",
];
const PARTS_OF_SPEECH = [...NAMES.filter((n) => n.includes(" ")), ...NAMES.filter((n) => !n.includes(" "))];
const ORIGIN_QUALIFIERS = new Set(["Early", "Late", "Middle", "Mid", "Old", "English", "British", "Spanish", "Latin", "Century"]);
const MAX_SENSE = 11;

export interface Entry {
  word: string;
  heading: string; // the word and its pronunciation or parts of speech
  partOfSpeech: string;
  origin: string;
  boxes: string[]; // each box one line of clickable words
}

// A definition the program could not give: the not-found object, the
// failure object, or a text saying so.
export function isNotFound(definition: Definition | null): boolean {
  if (definition === null) return false;
  if (typeof definition !== "string") return true;
  return definition.toLowerCase().includes("not found in dictionary.");
}

export function partOfSpeechIn(text: string): string {
  return PARTS_OF_SPEECH.find((name) => new RegExp(`(^|[^\\p{L}])${name}([^\\p{L}]|$)`, "u").test(text)) ?? "";
}

// The origin line's first words, each capitalised; a qualifier ("Old")
// followed by a language name keeps only the qualifier's words.
export function originOf(text: string): string {
  const at = text.indexOf("ORIGIN ");
  if (at < 0) return "";
  const match = /^[\p{L}\p{N}\s]*/u.exec(text.slice(at + "ORIGIN ".length));
  const words = (match ? match[0] : "")
    .trim()
    .split(/\s+/)
    .filter((w) => w !== "")
    .map((w) => w[0].toUpperCase() + w.slice(1));
  if (words.length >= 2 && ORIGIN_QUALIFIERS.has(words[0]) && !ORIGIN_QUALIFIERS.has(words[words.length - 1])) words.pop();
  return words.join(" ");
}

// A clicked word as it is looked up: letters, digits and blanks only.
export function lookupWordOf(clicked: string): string {
  return clicked.replace(/[^\p{L}\p{N}\s]/gu, "");
}

// The senses' text laid out as lines: "1. ", "2. " … each after a blank
// line, usage bullets on their own lines, the closing sections headed.
export function displayLines(senses: string): string[] {
  let text = senses;
  for (let n = MAX_SENSE; n >= 1; n--) text = text.replace(` ${n} `, `\n\n${n}. `);
  text = text.replaceAll("• ", "\n• ");
  for (const [mark, heading] of [
    ["DERIVATIVES", "Derivatives"],
    ["PHRASES", "Phrases"],
    ["ORIGIN", "Origin"],
  ]) {
    text = text.replaceAll(mark, `\n\n${heading}\n`);
  }
  return text.split("\n");
}

// `query` is the search field's text, `word` the word looked up.
export function layOutEntry(definition: string, query: string, word: string, prefix: string): Entry {
  const pieces = definition.split(" | ");
  const sensePieces = pieces.slice(2);
  let senses = sensePieces.join(" | ");
  const originAt = senses.indexOf("ORIGIN");
  if (originAt >= 0) senses = senses.slice(0, originAt);
  const lines = displayLines(senses);

  const queryWords = query.trim().split(/\s+/);
  const shown = queryWords.length > 1 ? queryWords[1] : prefix !== "" && word.startsWith(prefix) ? word.slice(prefix.length) : word;

  const hasDigit = /\d/.test(senses);
  const firstLine = definition.split("\n")[0];
  const firstParts = firstLine.split("|");
  // The senses follow in the boxes, so the heading keeps the section after
  // the word only (its pronunciation or parts of speech).
  const heading = `${shown} |${firstParts[1] ?? ""}`.trimEnd();
  const partOfSpeech = partOfSpeechIn(firstParts[2] ?? firstParts[firstParts.length - 1] ?? "");

  let boxes: string[];
  if (!hasDigit && !definition.includes("•")) {
    boxes = [definition.includes("ORIGIN") || definition.includes("DERIVATIVES") ? definition : (sensePieces[0] ?? definition)];
  } else {
    boxes = lines.flatMap((line, i) => {
      if (i === 0) {
        if (/\S•\S/.test(line) || line.includes("|") || line.includes("'")) return [];
        if (partOfSpeech !== "") line = line.replace(partOfSpeech, "");
      }
      return line.trim() === "" ? [] : [line.trim()];
    });
  }
  return { word: shown, heading, partOfSpeech, origin: originOf(definition), boxes };
}
