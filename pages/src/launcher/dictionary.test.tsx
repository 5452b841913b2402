import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import apple from "../../../companions/lexlookup/testdata/apple.txt?raw";
import { layOutEntry, lookupWordOf, originOf } from "./dictionary";
import { REFOCUS_MS } from "./dictionary_view";
import { calls, click, field, h, key, settle, start, typeInto, useLauncherHarness } from "./launcher_harness";
import { DICTIONARY_VIEW } from "./search";

useLauncherHarness();

// An entry in the system dictionary's own layout: pronunciation, numbered
// senses with usage bullets, then its origin.
const RICH =
  "lantern | ˈlantən | noun 1 a lamp with a transparent case • a paper lantern. 2 the light chamber at the top of a lighthouse. " +
  "3 a structure on a roof. ORIGIN late Middle English: from Old French lanterne.";

describe("laying out a definition", () => {
  it("numbers the senses one per line under a heading of the word and its part of speech", () => {
    const golden = layOutEntry(apple, "define apple", "apple", "define ");
    expect(golden.heading).toBe("apple | noun");
    expect(golden.partOfSpeech).toBe("noun");
    expect(golden.origin).toBe("");
    expect(golden.boxes).toEqual([
      "1. fruit with red or yellow or green skin and sweet to tart crisp whitish flesh",
      "2. native Eurasian tree widely cultivated in many varieties for its firm rounded edible fruits",
    ]);

    const rich = layOutEntry(RICH, "define lantern", "lantern", "define ");
    expect(rich.heading).toBe("lantern | ˈlantən");
    expect(rich.origin).toBe("Late Middle English");
    expect(rich.boxes).toEqual([
      "1. a lamp with a transparent case",
      "• a paper lantern.",
      "2. the light chamber at the top of a lighthouse.",
      "3. a structure on a roof.",
    ]);
  });

  it("keeps an entry without numbered senses in one box", () => {
    const entry = layOutEntry("ok | adjective | adjective all right", "ok", "ok", "define ");
    expect(entry.boxes).toEqual(["adjective all right"]);
    expect(entry.partOfSpeech).toBe("adjective");
  });

  it("names the origin by its first words, a qualifier's language dropped", () => {
    const cases: [string, string][] = [
      ["ORIGIN late Middle English: from Old French", "Late Middle English"],
      ["ORIGIN Old Norse.", "Old"],
      ["ORIGIN Latin, from lanterna", "Latin"],
      ["ORIGIN 1920s: from Spanish", "1920s"],
      ["no origin here", ""],
    ];
    for (const [text, origin] of cases) expect(originOf(text), text).toBe(origin);
  });

  it("looks a clicked word up without its punctuation", () => {
    expect(["(fruit),", "tart;", "«rounded»", "well-known"].map(lookupWordOf)).toEqual(["fruit", "tart", "rounded", "wellknown"]);
  });
});

async function lookUp(reply: unknown, word = "apple") {
  h.answers = { define_word: reply };
  await start({ dictionaryPrefix: "define " });
  await act(async () => h.store.update({ view: DICTIONARY_VIEW, query: `define ${word}`, dictionaryWord: word }));
  await settle();
}

const view = () => document.querySelector(".dictionary-view") as HTMLElement;
const boxes = () => [...document.querySelectorAll(".dictionary-box")].map((b) => b.textContent?.trim());

describe("dictionary view", () => {
  it("shows the looked-up entry, and a clicked word looks itself up", async () => {
    await lookUp(apple);
    expect(calls("define_word")).toEqual([{ word: "apple" }]);
    expect(document.querySelector(".dictionary-heading")?.textContent).toBe("apple | noun| noun");
    expect(boxes()[0]).toMatch(/^1\. fruit with red/);
    expect(boxes()[1]).toMatch(/^2\. native Eurasian/);

    h.answers.define_word = () => new Promise(() => {}); // still loading
    const flesh = [...document.querySelectorAll(".dictionary-word")].find((w) => w.textContent?.startsWith("flesh"));
    await click(flesh!);
    expect(calls("define_word")).toEqual([{ word: "apple" }, { word: "flesh" }]);
    expect(field().value).toBe("define flesh");
    expect(view().textContent).toBe("Looking up flesh ...");
  });

  it("looks up the word typed into the field on Return", async () => {
    await lookUp(apple);
    await typeInto(field(), "define pear");
    await key("Enter", {}, field());
    expect(calls("define_word")).toEqual([{ word: "apple" }, { word: "pear" }]);
    await key("Escape", {}, field());
    expect(h.store.get().view).toBe("search-results");
  });

  it("shows the not-found screen for the not-found reply and for a text that says so", async () => {
    for (const reply of [
      { error: true, kind: "not_found", message: "No definition found" },
      "xqzv: not found in dictionary.\n",
      "XQZV: NOT FOUND IN DICTIONARY.",
    ]) {
      await lookUp(reply, "xqzv");
      expect(view().querySelector("h2")?.textContent, JSON.stringify(reply)).toBe('Could not find "xqzv"');
      expect(view().textContent).toContain("Check your spelling and try again");
    }
  });

  it("sets its error flag when the program failed or the call did", async () => {
    for (const reply of [{ error: true, message: "Failed to define word" }, () => Promise.reject(new Error("gone"))]) {
      await lookUp(reply);
      expect(view().classList.contains("dictionary-error")).toBe(true);
      expect(document.querySelector(".dictionary-not-found")).toBeNull();
    }
  });

  it("speaks the shown word and gives the field the focus back", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout"] });
    await lookUp(apple);
    (document.querySelector(".dictionary-speak") as HTMLElement).focus();
    await click(document.querySelector(".dictionary-speak"));
    expect(calls("demonstrate_word")).toEqual([{ word: "apple" }]);
    expect(document.activeElement).not.toBe(field());
    await act(async () => vi.advanceTimersByTime(REFOCUS_MS));
    expect(document.activeElement).toBe(field());
  });
});
