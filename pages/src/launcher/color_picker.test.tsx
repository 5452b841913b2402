import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import type { Color, Palette } from "../contract/commands";
import { COLOR_VIEW, UNBLOCK_AFTER_PICK_MS } from "./color_picker";
import { colorName, contrastRatio, formatColor, metMarks, ratioText, type ColorFormat } from "./color_values";
import { calls, click, commandsSent, deliver, field, h, key, settle, start, useLauncherHarness } from "./launcher_harness";
import { SEARCH_VIEW } from "./store";

describe("colour values", () => {
  it("writes each format of fixed colours", () => {
    const cases: [string, ColorFormat, string][] = [
      ["#abcdef", "hex", "#ABCDEF"],
      ["#FF8000", "rgb", "rgb(255, 128, 0)"],
      ["#FF000080", "rgb", "rgba(255, 0, 0, 0.5)"],
      ["#FF8000", "hsl", "hsl(30, 100%, 50%)"],
      ["#336699", "hsl", "hsl(210, 50%, 40%)"],
      ["#336699", "hsv", "hsv(210, 67%, 60%)"],
      // The published OKLab and OKLCH values of sRGB red.
      ["#FF0000", "oklab", "(0.62796, 0.22486, 0.12585)"],
      ["#FF0000", "oklch", "(0.62796, 0.25768, 29.23389)"],
      ["#000000", "oklab", "(0, 0, 0)"],
      // A grey has (almost) no chroma: its hue is 0, whatever the rounding
      // error's angle.
      ["#808080", "oklch", "(0.59987, 0, 0)"],
      ["#FFFFFF", "oklch", "(1, 0, 0)"],
      ["#000000", "cmyk", "(0%, 0%, 0%, 100%)"],
      ["#336699", "cmyk", "(67%, 33%, 0%, 40%)"],
      ["#FF000080", "cmyk", "(0%, 100%, 100%, 0%, /, 0.5)"],
      ["not a colour", "rgb", "not a colour"],
    ];
    for (const [value, format, text] of cases) expect(formatColor(value, format), `${value} ${format}`).toBe(text);
  });

  it("names colours exactly, by the nearest entry, widened, or as invalid", () => {
    const cases: [string, string][] = [
      ["#000080", "Navy Blue"],
      ["#ffffff", "White"],
      ["#010182", "Navy Blue"],
      ["abc", colorName("#AABBCC")],
      ["#abc", colorName("#AABBCC")],
      ["ab", "Invalid Color: AB"],
      ["#ABCDEF12", "Invalid Color: #ABCDEF12"],
      ["#GGGGGG", ""],
    ];
    for (const [value, name] of cases) expect(colorName(value), value).toBe(name);
    expect(colorName("#AABBCC")).not.toBe("");
  });

  it("gives the WCAG ratio and the marks it meets", () => {
    const cases: [string, string, string, string[]][] = [
      ["#000000", "#FFFFFF", "21.00:1", ["AA", "AA+", "AAA", "AAA+", "UI"]],
      ["#FFFFFF", "#000000", "21.00:1", ["AA", "AA+", "AAA", "AAA+", "UI"]],
      ["#767676", "#FFFFFF", "4.54:1", ["AA", "AA+", "AAA+", "UI"]],
      ["#777777", "#FFFFFF", "4.48:1", ["AA+", "UI"]],
      ["#AAAAAA", "#FFFFFF", "2.32:1", []],
      ["#595959", "#FFFFFF", "7.00:1", ["AA", "AA+", "AAA", "AAA+", "UI"]],
    ];
    for (const [fg, bg, text, marks] of cases) {
      const ratio = contrastRatio(fg, bg);
      expect(ratioText(ratio), `${fg} on ${bg}`).toBe(text);
      expect(metMarks(ratio), `${fg} on ${bg}`).toEqual(marks);
    }
  });
});

useLauncherHarness();

const palette = (id: number, name: string, color_count = 0): Palette => ({ id, name, icon: null, color_count, uat: id });
const color = (id: number, palette_id: number, value: string, uat = id): Color => ({
  id,
  name: `C${id}`,
  value,
  family: null,
  uat,
  palette_id,
  position: null,
});
const RECENTS = palette(1, "Recents", 1);
const BRAND = palette(2, "Brand", 1);
const WEB = palette(3, "Web", 2);

async function openView(answers: Record<string, unknown> = {}) {
  h.answers = {
    load_color_palettes: {
      success: true,
      data: [BRAND, WEB, RECENTS],
      current_palette: BRAND,
      colors: [color(5, 2, "#112233")],
      color_history: [color(6, 1, "#112233")],
      fg: "#000000",
      bg: "#ffffff",
      fgName: "",
      bgName: "Paper",
      format: "cmyk",
    },
    ...answers,
  };
  await start({});
  await act(async () => h.store.update({ view: COLOR_VIEW, query: "colo" }));
  await settle();
}

const fieldValue = (side: string) => document.querySelector(`.color-${side} .color-field-value`)?.textContent;
const fieldName = (side: string) => (document.querySelector(`.color-${side} .color-field-name`) as HTMLInputElement).value;
const swatchIds = () => [...document.querySelectorAll(".color-swatch")].map((e) => Number((e as HTMLElement).dataset.id));

describe("colour picker view", () => {
  it("opens with the saved state and the colour placeholder, and Command+3 cycles the formats back to hex", async () => {
    await openView();
    expect(calls("action")).toContainEqual({ act: "expand-ui" });
    expect(field().placeholder).toBe("Search colors");
    expect(field().value).toBe("");
    expect(fieldValue("foreground")).toBe("(0%, 0%, 0%, 100%)");
    expect(fieldName("foreground")).toBe("Black"); // named from the table when the name is empty
    expect(fieldName("background")).toBe("Paper");
    expect(document.querySelector(".color-ratio")?.textContent).toBe("21.00:1");
    await key("3", { metaKey: true });
    expect(fieldValue("foreground")).toBe("#000000");
    await key("3", { metaKey: true });
    expect(fieldValue("foreground")).toBe("rgb(0, 0, 0)");
  });

  it("picks from the screen, stores the colour without its line feed and shows it in the history", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    await openView({ save_color: { success: true, color: color(9, 2, "#AABBCC", 99) } });
    await key("1", { metaKey: true });
    expect(commandsSent().slice(-3)).toEqual(["block_revert", "pick_using_color_picker", "action"]);
    expect(calls("pick_using_color_picker")).toEqual([{ side: "foreground" }]);
    expect(calls("action").at(-1)).toEqual({ act: "close" });
    // The pick's reply has arrived: the launcher may hide again 33 ms later.
    expect(calls("unblock_revert")).toHaveLength(0);
    await act(async () => vi.advanceTimersByTime(UNBLOCK_AFTER_PICK_MS - 1));
    expect(calls("unblock_revert")).toHaveLength(0);
    await act(async () => vi.advanceTimersByTime(1));
    expect(calls("unblock_revert")).toHaveLength(1);

    await deliver("color-picker", { act: "pick", selected_color: "#AABBCC\n", side: "background" });
    expect(calls("action").at(-1)).toEqual({ act: "show" });
    expect(calls("save_color")).toEqual([{ name: colorName("#AABBCC"), value: "#AABBCC", currentPaletteId: 2 }]);
    expect(fieldName("background")).toBe(colorName("#AABBCC"));
    expect(swatchIds()).toEqual([9, 5]);
    expect(document.querySelectorAll(".color-history-square")).toHaveLength(2);
    expect(document.querySelector(".color-palette-current")?.textContent).toBe("Brand");
    await click(document.querySelector(".color-palette-current"));
    expect(document.querySelector(".color-palette-count")?.textContent).toBe("2 colors");
  });

  it("moves to the first remaining palette after deleting the current one", async () => {
    await openView({
      delete_color_palette: { success: true },
      get_all_colors_for_palette: { success: true, colors: [color(7, 3, "#0000FF", 1), color(8, 3, "#FF0000", 2)] },
    });
    await click(document.querySelector(".color-palette-current"));
    await click(document.querySelector(".color-palette-delete"));
    expect(h.store.get().confirm?.title).toBe("Delete Brand?");
    expect(h.store.get().confirm?.text).toBe("This will also delete its 1 color. This action cannot be undone");
    await act(async () => h.store.get().confirm?.onConfirm());
    await settle();
    expect(calls("delete_color_palette")).toEqual([{ paletteId: 2 }]);
    expect(calls("get_all_colors_for_palette")).toEqual([{ colorPaletteId: 3 }]);
    expect(document.querySelector(".color-palette-current")?.textContent).toBe("Web");
    // Newest first; the two newest become foreground and background.
    expect(swatchIds()).toEqual([8, 7]);
    expect(fieldName("foreground")).toBe("C8");
  });

  it("saves the last colours and the palette when it closes", async () => {
    await openView();
    await key("Escape");
    expect(h.store.get().view).toBe(SEARCH_VIEW);
    expect(calls("save_last_viewed_colors")).toEqual([
      { fgColor: "#000000", bgColor: "#ffffff", fgColorName: "Black", bgColorName: "Paper" },
    ]);
    expect(calls("save_last_color_palette")).toEqual([{ paletteId: 2, colorFormat: "cmyk" }]);
  });
});
