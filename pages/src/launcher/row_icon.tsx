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
// asked once.
import { useEffect, useState } from "react";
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

function remembered(key: string, load: () => Promise<Picture>): Promise<Picture> {
  let answer = answers.get(key);
  if (!answer) {
    answer = load().catch(() => null);
    answers.set(key, answer);
  }
  return answer;
}

// Forgets every kept answer (the page tests start each case afresh).
export function forgetRowPictures(): void {
  answers.clear();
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
  themeName: string | null;
}

function planOf(item: JsonObject, kind: string, iconFolder: string): Plan {
  const icon = text(item.icon);
  const location = text(item.location) || text(item.path);
  if (item.origin === "vantrel" && icon) {
    const key = "builtin:" + icon;
    return { key, own: () => remembered(key, () => resourcePath(icon).then(assetUrl)), themeName: BUILTIN_THEME_ICON };
  }
  const themeName = KIND_THEME_ICONS[kind] ?? null;
  if (kind === "Application") {
    const id = text(item.bundleID);
    const own = id && iconFolder ? assetUrl(`${iconFolder}/${id}.webp`) : null;
    return { key: "app:" + (own ?? ""), own: () => Promise.resolve(own), themeName };
  }
  if ((kind === "File" || kind === "dir") && location) {
    return { key: "file:" + location, own: () => fileTypeIcon(kind, location), themeName };
  }
  return { key: "none:" + kind, own: () => Promise.resolve(null), themeName };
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
  // undefined while the answer is on its way; null when there is none.
  const [shown, setShown] = useState<{ key: string; picture: Picture | undefined; fallen: boolean }>({
    key: plan.key,
    picture: undefined,
    fallen: false,
  });
  const current = shown.key === plan.key ? shown : { key: plan.key, picture: undefined, fallen: false };
  const fall = () => {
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
  return <img className="row-icon" alt="" src={current.picture} onError={fall} />;
}
