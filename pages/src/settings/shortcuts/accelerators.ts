// Accelerator texts on the page side: key names from physical key codes,
// the symbols of key caps, the reserved accelerators, and the conflict test
// between two bindings.

export type Style = "combo" | "chord" | "double_tap" | "akimbo";
export type Modifier = "cmd" | "alt" | "shift" | "ctrl";
export type Side = "l" | "r";

export const MODIFIER_ORDER: Modifier[] = ["cmd", "alt", "shift", "ctrl"];

// The modifier a key code belongs to ("meta" for ⌘, which is the Super key
// on this system: WebKitGTK reports it as OSLeft/OSRight, other engines as
// MetaLeft/MetaRight).
const MODIFIER_CODES: Record<string, string> = {
  ShiftLeft: "shift",
  ShiftRight: "shift",
  AltLeft: "alt",
  AltRight: "alt",
  ControlLeft: "ctrl",
  ControlRight: "ctrl",
  MetaLeft: "meta",
  MetaRight: "meta",
  OSLeft: "meta",
  OSRight: "meta",
};
// Names the accelerator grammar spells differently from the key codes.
const GRAMMAR_NAMES: Record<string, string> = { bracketleft: "leftbracket", bracketright: "rightbracket" };

// The name of a key from its physical code: lower case, without the
// prefixes key, digit, numpad and arrow; modifiers folded to shift, alt,
// meta and ctrl; the bracket keys as the grammar names them.
export function keyName(code: string): string {
  if (code in MODIFIER_CODES) return MODIFIER_CODES[code];
  const name = code.toLowerCase().replace(/^(key|digit|numpad|arrow)/, "");
  return GRAMMAR_NAMES[name] ?? name;
}

export function isModifierCode(code: string): boolean {
  return code in MODIFIER_CODES;
}

// "meta" as "cmd"; other modifier names as they are.
export function modifierOf(name: string): Modifier | null {
  if (name === "meta") return "cmd";
  return (MODIFIER_ORDER as string[]).includes(name) ? (name as Modifier) : null;
}

// The side of a pressed modifier key from the event's location (1 left,
// 2 right). WebKitGTK gives the Super keys (OSLeft, OSRight) location 0, so
// for ⌘ the side falls back to the one its code names.
const META_SIDES: Record<string, Side> = { MetaLeft: "l", MetaRight: "r", OSLeft: "l", OSRight: "r" };

export function sideOf(location: number, code: string): Side | null {
  if (location === 1) return "l";
  if (location === 2) return "r";
  return META_SIDES[code] ?? null;
}

// A combo from the keys pressed since recording began, once they hold at
// least one modifier and exactly one other key; null before.
export function comboFrom(keys: Set<string>, sides: Map<Modifier, Side>): string | null {
  const modifiers = new Set<Modifier>();
  const others: string[] = [];
  for (const key of keys) {
    const modifier = modifierOf(key);
    if (modifier) modifiers.add(modifier);
    else others.push(key);
  }
  if (modifiers.size === 0 || others.length !== 1) return null;
  const parts = MODIFIER_ORDER.filter((m) => modifiers.has(m)).map((m) => (sides.has(m) ? `${sides.get(m)}_${m}` : m));
  return [...parts, others[0]].join("+");
}

const MODIFIER_SYMBOLS: Record<string, string> = {
  meta: "Super",
  cmd: "Super",
  command: "Super",
  alt: "⌥",
  option: "⌥",
  shift: "⇧",
  ctrl: "⌃",
  control: "⌃",
};
const KEY_SYMBOLS: Record<string, string> = {
  backspace: "⌫",
  delete: "⌦",
  escape: "⎋",
  esc: "⎋",
  tab: "⇥",
  enter: "↩",
  return: "↩",
  arrowup: "↑",
  up: "↑",
  arrowdown: "↓",
  down: "↓",
  arrowleft: "←",
  left: "←",
  arrowright: "→",
  right: "→",
  space: "␣",
  capslock: "⇪",
  caps: "⇪",
  home: "↖",
  end: "↘",
  pageup: "⇞",
  pagedown: "⇟",
  bracketleft: "[",
  bracketright: "]",
  leftbracket: "[",
  rightbracket: "]",
  backslash: "\\",
  slash: "/",
  minus: "-",
  equal: "=",
  plus: "+",
  semicolon: ";",
  quote: "'",
  comma: ",",
  period: ".",
  backquote: "`",
  grave: "`",
};

// The symbol on a key cap: the modifier and key symbols, else the name in
// upper case.
export function symbolOf(name: string): string {
  return MODIFIER_SYMBOLS[name] ?? KEY_SYMBOLS[name] ?? name.toUpperCase();
}

export function isModifierName(name: string): boolean {
  return name in MODIFIER_SYMBOLS;
}

const RESERVED: Record<string, string> = {
  "cmd+k": "Reserved for future functionality",
  "cmd+slash": "Reserved for hiding items in root search",
};
const SYNONYMS: Record<string, string> = { command: "cmd", meta: "cmd", option: "alt", control: "ctrl" };

// The reserved message for an accelerator, compared in lower case with
// modifier synonyms folded, modifiers in order and sides removed; null when
// it is not reserved.
export function reservedMessage(accel: string): string | null {
  const parts = accel
    .toLowerCase()
    .split("+")
    .map((p) => {
      const bare = p.replace(/^[lr]_/, "");
      return SYNONYMS[bare] ?? bare;
    });
  const modifiers = MODIFIER_ORDER.filter((m) => parts.includes(m));
  const rest = parts.filter((p) => !(MODIFIER_ORDER as string[]).includes(p));
  return RESERVED[[...modifiers, ...rest].join("+")] ?? null;
}

// --- conflicts

type Sides = Set<Side>;
interface Combo {
  modifiers: Map<Modifier, Sides>;
  key: string;
}
type Parsed =
  | { kind: "akimbo"; modifier: string }
  | { kind: "double_tap"; modifier: string; sides: Sides }
  | { kind: "chord"; leader: Combo; key: string }
  | { kind: "combo"; combo: Combo };

const BOTH: Side[] = ["l", "r"];

// "l_cmd" → cmd on the left; "cmd" → both sides when ambi, else the left.
function sidedModifier(part: string, ambi: boolean): [string, Sides] {
  const match = /^([lr])_(.*)$/.exec(part);
  const name = match ? match[2] : part;
  const folded = SYNONYMS[name] ?? name;
  if (ambi) return [folded, new Set(BOTH)];
  return [folded, new Set([match ? (match[1] as Side) : "l"])];
}

function parseCombo(text: string, ambi: boolean): Combo {
  const modifiers = new Map<Modifier, Sides>();
  let key = "";
  for (const part of text.trim().toLowerCase().split("+")) {
    const [name, sides] = sidedModifier(part, ambi);
    if ((MODIFIER_ORDER as string[]).includes(name)) modifiers.set(name as Modifier, sides);
    else key = name;
  }
  return { modifiers, key };
}

function parse(accel: string, ambi: boolean): Parsed {
  const text = accel.trim().toLowerCase();
  if (text.startsWith("akimbo:")) return { kind: "akimbo", modifier: sidedModifier(text.slice(7), true)[0] };
  if (text.startsWith("double_tap:")) {
    const [modifier, sides] = sidedModifier(text.slice(11), ambi);
    return { kind: "double_tap", modifier, sides };
  }
  const arrow = text.indexOf("->");
  if (arrow >= 0) {
    return { kind: "chord", leader: parseCombo(text.slice(0, arrow), ambi), key: text.slice(arrow + 2).trim() };
  }
  return { kind: "combo", combo: parseCombo(text, ambi) };
}

const overlap = (a: Sides, b: Sides) => [...a].some((s) => b.has(s));

function sameCombo(a: Combo, b: Combo): boolean {
  if (a.key !== b.key || a.modifiers.size !== b.modifiers.size) return false;
  for (const [modifier, sides] of a.modifiers) {
    const other = b.modifiers.get(modifier);
    if (!other || !overlap(sides, other)) return false;
  }
  return true;
}

// Whether two bindings would fire on the same keys.
export function conflicts(a: { accel: string; ambi: boolean }, b: { accel: string; ambi: boolean }): boolean {
  const x = parse(a.accel, a.ambi);
  const y = parse(b.accel, b.ambi);
  if (x.kind === "akimbo" && y.kind === "akimbo") return x.modifier === y.modifier;
  if (x.kind === "double_tap" && y.kind === "double_tap") return x.modifier === y.modifier && overlap(x.sides, y.sides);
  if (x.kind === "chord" && y.kind === "chord") return sameCombo(x.leader, y.leader) && x.key === y.key;
  if (x.kind === "chord" && y.kind === "combo") return sameCombo(x.leader, y.combo);
  if (x.kind === "combo" && y.kind === "chord") return sameCombo(x.combo, y.leader);
  if (x.kind === "combo" && y.kind === "combo") return sameCombo(x.combo, y.combo);
  return false;
}
