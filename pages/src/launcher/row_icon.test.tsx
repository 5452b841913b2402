import { beforeEach, describe, expect, it } from "vitest";
import { act } from "react";
import type { JsonObject } from "../contract/commands";
import type { RecordedCall } from "@vantrel/shell/recording_bridge";
import { h, row, settle, showRows, start, useLauncherHarness } from "./launcher_harness";
import { fileTypeKey, forgetRowPictures, HELD_PICTURES, heldPictures } from "./row_icon";

useLauncherHarness();
beforeEach(() => forgetRowPictures());

const asset = (path: string) => "asset://localhost/" + encodeURIComponent(path);
const png = (name: string) => "data:image/png;base64," + name;
// The desktop as the page meets it: an icon for each path of `types`;
// anything else has none.
// Paths asked for are kept in `asked`.
const asked: string[] = [];
function desktop(types: Record<string, string>) {
  asked.length = 0;
  h.answers.get_icon_from_path = (call: RecordedCall) => {
    asked.push(call.args.path as string);
    const icon = types[call.args.path as string];
    return { ok: true, value: icon ? { success: true, icon_base64: icon } : { success: false, icon_base64: null } };
  };
}
const heads = () =>
  [...document.querySelectorAll(".result-row .row-lead")].map((lead) => {
    const img = lead.querySelector("img.row-icon");
    return img ? img.getAttribute("src") : "mark " + (lead.querySelector(".row-mark")?.textContent ?? "");
  });

async function failToLoad(index: number) {
  const img = document.querySelectorAll(".result-row .row-lead")[index].querySelector("img.row-icon")!;
  await act(async () => {
    img.dispatchEvent(new Event("error"));
  });
  await settle();
}

const sleep: JsonObject = { name: "Sleep", kind: "Command", origin: "vantrel", icon: "sleep.webp" };
const app: JsonObject = { name: "Text Editor", kind: "Application", bundleID: "org.gnome.TextEditor.desktop" };

describe("the pictures of result rows", () => {
  it("shows built-in pictures, application icons and the theme's icon of each file's type", async () => {
    desktop({ "/home/me/report.pdf": "PDF", "/home/me/Projects": "FOLDER", "/home/me/Makefile": "MAKE" });
    await start();
    await showRows([
      row(sleep),
      row(app),
      row({ name: "report.pdf", kind: "File", location: "/home/me/report.pdf" }),
      row({ name: "old.PDF", kind: "File", location: "/home/me/old.PDF" }),
      row({ name: "Projects", kind: "dir", location: "/home/me/Projects" }),
      row({ name: "Music", kind: "dir", location: "/home/me/Music" }),
      row({ name: "Makefile", kind: "File", location: "/home/me/Makefile" }),
    ]);
    await settle();
    expect(heads()).toEqual([
      asset("/res/sleep.webp"),
      asset("/res/.app-icons/org.gnome.TextEditor.desktop.webp"),
      png("PDF"),
      png("PDF"),
      png("FOLDER"),
      png("FOLDER"),
      png("MAKE"),
    ]);
    // One question per type: every folder shares one, files by extension.
    expect(asked).toEqual(["/home/me/report.pdf", "/home/me/Projects", "/home/me/Makefile"]);
  });

  it("falls back to the theme's icon of the row's kind, and to a letter only when that does not load", async () => {
    desktop({});
    await start();
    await showRows([
      row(sleep),
      row(app),
      row({ name: "notes.txt", kind: "File", location: "/home/me/notes.txt" }),
      row({ name: "Projects", kind: "dir", location: "/home/me/Projects" }),
      row({ name: "No Id", kind: "Application" }),
      row({ name: "Tabs", kind: "Superlink" }),
    ]);
    await settle();
    expect(heads()).toEqual([
      asset("/res/sleep.webp"),
      asset("/res/.app-icons/org.gnome.TextEditor.desktop.webp"),
      asset("/res/row-file.webp"),
      asset("/res/row-folder.webp"),
      asset("/res/row-program.webp"),
      "mark S",
    ]);
    // A picture that is missing from the disk gives way too.
    await failToLoad(0);
    await failToLoad(1);
    expect(heads().slice(0, 2)).toEqual([asset("/res/row-program.webp"), asset("/res/row-program.webp")]);
    // Where the theme's picture does not load either: the kind's letter,
    // never a broken image.
    await failToLoad(0);
    await failToLoad(2);
    expect(heads().slice(0, 3)).toEqual(["mark C", asset("/res/row-program.webp"), "mark F"]);
  });

  it("asks once for the path of a built-in picture and of a file type, however often their rows come back", async () => {
    desktop({ "/home/me/report.pdf": "PDF" });
    const joined: string[][] = [];
    h.answers["plugin:path|join"] = (call: RecordedCall) => {
      joined.push(call.args.paths as string[]);
      return { ok: true, value: (call.args.paths as string[]).join("/") };
    };
    await start();
    const rows = [row(sleep), row({ name: "report.pdf", kind: "File", location: "/home/me/report.pdf" })];
    await showRows(rows);
    await settle();
    const first = heads();
    await showRows([]);
    await showRows(rows);
    await settle();
    expect(heads()).toEqual(first);
    expect(asked).toEqual(["/home/me/report.pdf"]);
    expect(joined.filter((paths) => paths.includes("sleep.webp"))).toEqual([["/res", "sleep.webp"]]);
  });

  it("keeps the picture elements of rows that stay, and gives those of rows that come back their loaded ones", async () => {
    desktop({ "/home/me/report.pdf": "PDF" });
    await start();
    const editor = row(app);
    const report = row({ name: "report.pdf", kind: "File", location: "/home/me/report.pdf" });
    await showRows([editor, report]);
    await settle();
    const pictures = () => [...document.querySelectorAll(".result-row img.row-icon")];
    const [editorImg, reportImg] = pictures();
    // A row comes in above them, with new scores: the two rows keep their
    // elements at their new places.
    await showRows([row(sleep), row(app, 0.5), row({ ...report.item }, 0.2)]);
    await settle();
    expect(pictures()[1]).toBe(editorImg);
    expect(pictures()[2]).toBe(reportImg);
    // Rows that left and come back take their loaded elements back, without
    // asking again; one that had not loaded gets a new element.
    await act(async () => {
      for (const img of pictures().slice(1)) img.dispatchEvent(new Event("load"));
    });
    const sleepImg = pictures()[0];
    await showRows([]);
    await showRows([row(sleep), editor, report]);
    await settle();
    expect(pictures()[0]).not.toBe(sleepImg);
    expect(pictures()[1]).toBe(editorImg);
    expect(pictures()[2]).toBe(reportImg);
    expect(heads()).toEqual([asset("/res/sleep.webp"), asset("/res/.app-icons/org.gnome.TextEditor.desktop.webp"), png("PDF")]);
    expect(asked).toEqual(["/home/me/report.pdf"]);
  });

  it("gives every row of a picture shown before a loaded element of it, however many rows share the picture", async () => {
    desktop({ "/home/me/A": "FOLDER" });
    await start();
    const folders = (...names: string[]) => names.map((name) => row({ name, kind: "dir", location: "/home/me/" + name }));
    const pictures = () => [...document.querySelectorAll(".result-row img.row-icon")];
    await showRows(folders("A", "B", "C"));
    await settle();
    const shown = pictures();
    expect(shown).toHaveLength(3);
    await act(async () => {
      for (const img of shown) img.dispatchEvent(new Event("load"));
    });
    await showRows([]);
    await showRows(folders("D", "E", "F", "G"));
    await settle();
    // Three take the elements back; the fourth has to load its own.
    expect(pictures().filter((img) => shown.includes(img))).toHaveLength(3);
    expect(heads()).toEqual([png("FOLDER"), png("FOLDER"), png("FOLDER"), png("FOLDER")]);
    expect(asked).toEqual(["/home/me/A"]);
  });

  it("keeps the loaded picture elements of the rows that left, the most recent ones only", async () => {
    await start();
    const apps = Array.from({ length: HELD_PICTURES + 2 }, (_, i) =>
      row({ name: `App ${i}`, kind: "Application", bundleID: `a${i}.desktop` }),
    );
    // A screenful of rows at a time (the list draws no more), each answer
    // replacing the one before it.
    for (let at = 0; at < apps.length; at += 10) {
      await showRows(apps.slice(at, at + 10));
      await settle();
      await act(async () => {
        for (const img of document.querySelectorAll(".result-row img.row-icon")) img.dispatchEvent(new Event("load"));
      });
    }
    await showRows([]);
    const kept = heldPictures();
    expect(kept).toHaveLength(HELD_PICTURES);
    expect(kept[0]).toBe(asset("/res/.app-icons/a2.desktop.webp"));
    expect(kept.at(-1)).toBe(asset(`/res/.app-icons/a${HELD_PICTURES + 1}.desktop.webp`));
  });

  it("keeps a file's type picture by its extension, or by its path without one", () => {
    const cases: [string, string, string][] = [
      ["dir", "/home/me/Projects.old", "dir"],
      ["File", "/home/me/Report.PDF", ".pdf"],
      ["File", "/home/me/archive.tar.gz", ".gz"],
      ["File", "/home/me/.bashrc", "/home/me/.bashrc"],
      ["File", "/home/me/Makefile", "/home/me/Makefile"],
      ["File", "/home/me/trailing.", "/home/me/trailing."],
      ["File", "/home/me.d/README", "/home/me.d/README"],
    ];
    for (const [kind, location, key] of cases) expect(fileTypeKey(kind, location), location).toBe(key);
  });
});
