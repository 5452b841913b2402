// The picture at the head of a result row:
//   built-in row     the image of the resource folder its `icon` names
//   application      its icon in the applications' icon folder
//   file or folder   the desktop icon theme's icon of its type
// A picture that is missing or does not load gives way to the icon theme's
// icon of the row's kind ("application-x-executable", "text-x-generic",
// "folder"), drawn into the resource folder at build time; only where that
// does not load either the row shows the kind's letter.
//
// Files share their type's picture by extension (folders all share one); a
// file without an extension asks for its own. Answers are kept for the
// page's life, so a type costs one call, and a built-in picture's path is
// asked once; a row whose picture is already known draws it without asking,
// and one whose own picture failed to load goes straight to its kind's.
//
// The web view keeps no image that has left the page, so a new picture
// element would load its picture again through the program, and show it in
// a frame of its own after the row's. A row's picture element is kept when
// the row goes, the last HELD_PICTURES of them (several of one picture, as
// the rows of one file type share theirs), and a row that shows the same
// picture later takes one back: a row that comes back with a later key, or a
// new row of a type seen before, costs no load. The element joins its row
// after the row is drawn, so the rows' text does not wait for the pictures.
import { useEffect, useRef, useState } from "react";
import { getIconFromPath, type JsonObject } from "../contract/commands";
import { assetUrl, resourcePath } from "../page/paths";
import { text } from "./rows";

type Picture = string | null;

// The theme icon of each kind of row when its own picture is missing (the
// resource folder's file).
const KIND_THEME_ICONS: Record<string, string> = {
  Application: "row-program.webp",
  File: "row-file.webp",
  dir: "row-folder.webp",
};
const BUILTIN_THEME_ICON = "row-program.webp";

const answers = new Map<string, Promise<Picture>>();
// The answers that have come, by the same keys.
const settled = new Map<string, Picture>();
// The addresses of pictures that did not load.
const broken = new Set<string>();

export const HELD_PICTURES = 300;
// Picture elements that loaded and have left the page, by address, and all
// of them with their addresses, the least recently left first.
const spare = new Map<string, HTMLImageElement[]>();
const leftOrder = new Map<HTMLImageElement, string>();
const loaded = new WeakSet<HTMLImageElement>();

function remembered(key: string, load: () => Promise<Picture>): Promise<Picture> {
  let answer = answers.get(key);
  if (!answer) {
    answer = load().catch(() => null);
    answer.then((picture) => settled.set(key, picture));
    answers.set(key, answer);
  }
  return answer;
}

// A picture element for `address`: one that showed it before, or a new one.
function takePicture(address: string): HTMLImageElement {
  const kept = spare.get(address)?.pop();
  if (kept) {
    if (spare.get(address)!.length === 0) spare.delete(address);
    leftOrder.delete(kept);
    return kept;
  }
  const image = document.createElement("img");
  image.className = "row-icon";
  image.alt = "";
  image.addEventListener("load", () => loaded.add(image), { once: true });
  image.src = address;
  return image;
}

// Keeps a picture element that has left its row, when it has loaded.
function keepPicture(address: string, image: HTMLImageElement): void {
  if (!loaded.has(image) || leftOrder.has(image)) return;
  leftOrder.set(image, address);
  const same = spare.get(address);
  if (same) same.push(image);
  else spare.set(address, [image]);
  if (leftOrder.size <= HELD_PICTURES) return;
  const [oldest, itsAddress] = leftOrder.entries().next().value as [HTMLImageElement, string];
  leftOrder.delete(oldest);
  const others = spare.get(itsAddress)!.filter((kept) => kept !== oldest);
  if (others.length > 0) spare.set(itsAddress, others);
  else spare.delete(itsAddress);
}

// The addresses of the picture elements kept, the least recent first.
export function heldPictures(): string[] {
  return [...leftOrder.values()];
}

// Forgets every kept answer and held picture (the page tests start each
// case afresh).
export function forgetRowPictures(): void {
  answers.clear();
  settled.clear();
  broken.clear();
  spare.clear();
  leftOrder.clear();
}

const pngOf = (reply: { success: boolean; icon_base64: string | null }): Picture =>
  reply.success && reply.icon_base64 ? "data:image/png;base64," + reply.icon_base64 : null;

export function themeIcon(file: string): Promise<Picture> {
  return remembered("theme:" + file, () => resourcePath(file).then(assetUrl));
}

// The key under which a file's type picture is kept: "dir", ".<extension>"
// in lower case, or the path itself for a name without an extension.
export function fileTypeKey(kind: string, location: string): string {
  if (kind === "dir") return "dir";
  const name = location.slice(location.lastIndexOf("/") + 1);
  const dot = name.lastIndexOf(".");
  return dot > 0 && dot < name.length - 1 ? name.slice(dot).toLowerCase() : location;
}

function fileTypeIcon(kind: string, location: string): Promise<Picture> {
  return remembered("type:" + fileTypeKey(kind, location), () => getIconFromPath({ path: location }).then(pngOf));
}

interface Plan {
  // Names the row's own picture; a new key starts the row afresh.
  key: string;
  own: () => Promise<Picture>;
  // The own picture when it is known already.
  known: Picture | undefined;
  themeName: string | null;
}

function planOf(item: JsonObject, kind: string, iconFolder: string): Plan {
  const icon = text(item.icon);
  const location = text(item.location) || text(item.path);
  if (item.origin === "vantrel" && icon) {
    const key = "builtin:" + icon;
    return {
      key,
      own: () => remembered(key, () => resourcePath(icon).then(assetUrl)),
      known: settled.get(key),
      themeName: BUILTIN_THEME_ICON,
    };
  }
  const themeName = KIND_THEME_ICONS[kind] ?? null;
  if (kind === "Application") {
    const id = text(item.bundleID);
    const own = id && iconFolder ? assetUrl(`${iconFolder}/${id}.webp`) : null;
    return { key: "app:" + (own ?? ""), own: () => Promise.resolve(own), known: own, themeName };
  }
  if ((kind === "File" || kind === "dir") && location) {
    return {
      key: "file:" + location,
      own: () => fileTypeIcon(kind, location),
      known: settled.get("type:" + fileTypeKey(kind, location)),
      themeName,
    };
  }
  return { key: "none:" + kind, own: () => Promise.resolve(null), known: null, themeName };
}

interface Shown {
  key: string;
  // undefined while the answer is on its way; null when there is none.
  picture: Picture | undefined;
  // Whether the row has given up its own picture for its kind's.
  fallen: boolean;
}

// What a row of the plan shows without waiting for an answer: the picture
// it would end with, when the answers it needs are known.
function firstShown(plan: Plan): Shown {
  const own = plan.known !== undefined && plan.known !== null && broken.has(plan.known) ? null : plan.known;
  if (own !== null) return { key: plan.key, picture: own, fallen: false };
  if (!plan.themeName) return { key: plan.key, picture: null, fallen: plan.known !== null };
  const theme = settled.get("theme:" + plan.themeName);
  return { key: plan.key, picture: theme !== undefined && theme !== null && broken.has(theme) ? null : theme, fallen: true };
}

function KindMark({ kind }: { kind: string }) {
  return (
    <span className="row-mark" aria-hidden="true">
      {(kind || "·").slice(0, 1).toUpperCase()}
    </span>
  );
}

export function RowIcon({ item, kind, iconFolder }: { item: JsonObject; kind: string; iconFolder: string }) {
  const plan = planOf(item, kind, iconFolder);
  const [shown, setShown] = useState<Shown>(() => firstShown(plan));
  const current = shown.key === plan.key ? shown : firstShown(plan);
  const fall = () => {
    if (current.picture) broken.add(current.picture);
    if (current.fallen || !plan.themeName) return setShown({ key: plan.key, picture: null, fallen: true });
    setShown({ key: plan.key, picture: undefined, fallen: true });
  };
  useEffect(() => {
    if (current.picture !== undefined) return;
    let live = true;
    const load = current.fallen ? () => (plan.themeName ? themeIcon(plan.themeName) : Promise.resolve(null)) : plan.own;
    load().then(
      (picture) => {
        if (!live) return;
        if (picture !== null || current.fallen || !plan.themeName) setShown({ key: plan.key, picture, fallen: current.fallen });
        else setShown({ key: plan.key, picture: undefined, fallen: true });
      },
      () => live && setShown({ key: plan.key, picture: null, fallen: true }),
    );
    return () => {
      live = false;
    };
    // The plan is the same for the same key.
  }, [plan.key, current.picture, current.fallen]);
  if (current.picture === undefined) return <span className="row-icon" aria-hidden="true" />;
  if (current.picture === null) return <KindMark kind={kind} />;
  return <Picture address={current.picture} onError={fall} />;
}

// The picture element at `address` in a place of the picture's size.
function Picture({ address, onError }: { address: string; onError: () => void }) {
  const place = useRef<HTMLSpanElement>(null);
  const failed = useRef(onError);
  failed.current = onError;
  useEffect(() => {
    const host = place.current;
    if (!host) return;
    let image: HTMLImageElement | null = null;
    let live = true;
    const fail = () => failed.current();
    // The rows' effects run in the same task as their drawing: the elements
    // join once that drawing is done.
    queueMicrotask(() => {
      if (!live) return;
      image = takePicture(address);
      image.addEventListener("error", fail);
      host.replaceChildren(image);
    });
    return () => {
      live = false;
      host.replaceChildren();
      if (!image) return;
      image.removeEventListener("error", fail);
      keepPicture(address, image);
      image = null;
    };
  }, [address]);
  return <span ref={place} className="row-picture" aria-hidden="true" />;
}
