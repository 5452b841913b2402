// The Appearance tab: the dark and light theme lists (the built-in theme
// first, then the custom themes of that appearance), editing and creating a
// theme in the launcher's editor, and the menu bar icon.
import { useEffect, useState, type ReactNode } from "react";
import { editCustomTheme, loadCustomThemes, onRendererAction } from "../contract/commands";
import { isErrorReply, reportFailures } from "../page/page";
import { applyTheme, PAGE_DARK_THEME, PAGE_LIGHT_THEME, sameId, type ThemeObject } from "../page/theme";
import { Checkbox, Section } from "./controls";
import { useSettings } from "./model";

function useCustomThemes(): ThemeObject[] {
  const [themes, setThemes] = useState<ThemeObject[]>([]);
  useEffect(() => {
    let live = true;
    const load = () => {
      loadCustomThemes().then(
        (reply) => {
          if (live && !isErrorReply(reply) && Array.isArray(reply?.themes)) setThemes(reply.themes);
        },
        () => {},
      );
    };
    const onVisibility = () => {
      if (!document.hidden) load();
    };
    load();
    window.addEventListener("focus", load);
    document.addEventListener("visibilitychange", onVisibility);
    // A theme saved in the launcher's editor: the lists show it at once.
    const heard = onRendererAction(({ act }) => {
      if (act === "themes-changed") load();
    });
    return () => {
      live = false;
      window.removeEventListener("focus", load);
      document.removeEventListener("visibilitychange", onVisibility);
      heard.then(
        (unlisten) => unlisten().catch(() => {}),
        () => {},
      );
    };
  }, []);
  return themes;
}

function ThemeChoice(props: {
  title: string;
  description: string;
  setting: "darkTheme" | "lightTheme";
  builtIn: ThemeObject;
  list: ThemeObject[];
  createTitle: string;
}): ReactNode {
  const { settings, change } = useSettings();
  const current = settings[props.setting] as ThemeObject | undefined;
  const selected = props.list.find((t) => sameId(t.id, current?.id)) ?? props.builtIn;
  const index = props.list.indexOf(selected);
  const edit = (theme: ThemeObject) => reportFailures("edit_custom_theme", editCustomTheme({ theme }));
  return (
    <Section title={props.title} description={props.description}>
      <div className="theme-choice" data-setting={props.setting}>
        <select aria-label={props.title} value={String(index)} onChange={(e) => change(props.setting, props.list[Number(e.target.value)])}>
          {props.list.map((theme, i) => (
            <option key={`${String(theme.id)}-${i}`} value={String(i)}>
              {String(theme.name ?? "")}
            </option>
          ))}
        </select>
        {!sameId(selected.id, props.builtIn.id) && (
          <button type="button" className="theme-edit" onClick={() => edit(selected)}>
            Edit
          </button>
        )}
        <button
          type="button"
          className="theme-new"
          title={props.createTitle}
          onClick={() => {
            applyTheme(props.builtIn);
            edit(props.builtIn);
          }}
        >
          +
        </button>
      </div>
    </Section>
  );
}

export function AppearanceTab(): ReactNode {
  const custom = useCustomThemes();
  const dark = [PAGE_DARK_THEME, ...custom.filter((t) => t.appearance === "dark")];
  const light = [PAGE_LIGHT_THEME, ...custom.filter((t) => t.appearance !== "dark")];
  return (
    <>
      <ThemeChoice
        title="Dark Theme"
        description="Choose a theme for dark mode."
        setting="darkTheme"
        builtIn={PAGE_DARK_THEME}
        list={dark}
        createTitle="Create new dark theme"
      />
      <ThemeChoice
        title="Light Theme"
        description="Choose a theme for light mode."
        setting="lightTheme"
        builtIn={PAGE_LIGHT_THEME}
        list={light}
        createTitle="Create new light theme"
      />
      <Section title="Menu Bar" description="Show or hide the Vantrel icon in the menu bar.">
        <Checkbox setting="menuBarIcon" label="Show menu bar icon" />
      </Section>
    </>
  );
}
