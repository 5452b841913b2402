// The launcher's custom-command views: the parameter boxes on the selected
// result, the editor of a new or an existing command, and the list of all
// commands.
import { useEffect, useRef, useState, useSyncExternalStore, type KeyboardEvent, type ReactNode } from "react";
import { getImageBlob, type JsonObject } from "../contract/commands";
import { chooseFile, type FileFilter } from "../page/dialogs";
import { reportFailures } from "../page/page";
import { assetUrl } from "../page/paths";
import { commandText, paramBoxId, parseParams } from "./params";
import { text } from "./rows";
import type { LauncherSearch } from "./search";

const FIELD_ID = "vudovovudi-input";
const IMAGE_EXTENSIONS = ["png", "jpg", "jpeg", "webp", "avif"];
// An icon value this long, or without "/", is the picture itself (Base64 PNG).
const INLINE_ICON_LENGTH = 260;
const SHELL_PLACEHOLDER = '-c "echo Hello {name} > ~/Desktop/greeting.txt"';
const TEMPLATE_PLACEHOLDER = "--env={env} --region={region:us-east-1}";

const asObject = (value: unknown): JsonObject => (value && typeof value === "object" && !Array.isArray(value) ? (value as JsonObject) : {});

// --- the parameter boxes -----------------------------------------------------

export function ParamBoxes({ item, search }: { item: JsonObject; search: LauncherSearch }) {
  const store = search.store;
  const { paramErrors } = useSyncExternalStore(store.subscribe, store.get);
  const id = text(item.id);
  const params = parseParams(commandText(item));

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Enter") {
      event.preventDefault();
      search.runSelected();
    } else if (event.key === "Tab") {
      event.preventDefault();
      const step = event.shiftKey ? -1 : 1;
      if (!search.commands.tab(step)) {
        search.moveSelection(step);
        document.getElementById(FIELD_ID)?.focus();
      }
    }
  };

  return (
    <span className="cc-params">
      {params.map((param) => {
        const boxId = paramBoxId(id, param.position);
        const failing = paramErrors.includes(boxId);
        return (
          <input
            key={boxId}
            id={boxId}
            type="text"
            className={failing ? "cc-param cc-param-error" : "cc-param"}
            spellCheck={false}
            autoComplete="off"
            placeholder={param.fallback || param.name}
            data-required={param.required ? "true" : "false"}
            data-default={param.fallback ?? ""}
            onKeyDown={onKeyDown}
            onFocus={() => store.update({ paramFocus: param.position })}
            onInput={() => {
              if (failing) store.update({ paramErrors: store.get().paramErrors.filter((b) => b !== boxId) });
            }}
            onClick={(event) => event.stopPropagation()}
            onDoubleClick={(event) => event.stopPropagation()}
          />
        );
      })}
    </span>
  );
}

// --- the editor ----------------------------------------------------------------

// The icon as the editor shows it: inline picture data, or a file read
// through the page's image loader.
export function IconPreview({ icon }: { icon: string }) {
  const [loaded, setLoaded] = useState<{ path: string; data: string | null } | null>(null);
  const inline = icon !== "" && (icon.length > INLINE_ICON_LENGTH || !icon.includes("/"));
  useEffect(() => {
    if (icon === "" || inline) return;
    let current = true;
    getImageBlob({ imagePath: icon }).then(
      (data) => current && setLoaded({ path: icon, data }),
      () => current && setLoaded({ path: icon, data: null }),
    );
    return () => {
      current = false;
    };
  }, [icon, inline]);
  if (icon === "") return <span className="cc-icon-preview cc-icon-empty" />;
  const data = inline ? icon : loaded?.path === icon ? loaded.data : null;
  return data ? (
    <img className="cc-icon-preview" alt="" src={`data:image/png;base64,${data}`} />
  ) : (
    <span className="cc-icon-preview cc-icon-empty" />
  );
}

// The frame of the launcher's editors (commands, superlinks): a back button
// and the title above the fields; Enter saves and Escape closes.
export function EditorFrame({
  title,
  className,
  save,
  close,
  children,
}: {
  title: string;
  className?: string;
  save: () => void;
  close: () => void;
  children: ReactNode;
}) {
  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key === "Enter") {
      event.preventDefault();
      save();
    } else if (event.key === "Escape") {
      event.preventDefault();
      close();
    }
  };
  return (
    <div className={className ? `cc-editor ${className}` : "cc-editor"} onKeyDown={onKeyDown}>
      <div className="cc-editor-top">
        <button type="button" className="cc-back" aria-label="Back" onClick={() => close()}>
          ←
        </button>
        <span className="cc-editor-title">{title}</span>
      </div>
      {children}
    </div>
  );
}

// An editor's icon: the preview, a button that chooses one and, with an
// icon, a link that removes it.
export function IconField({
  icon,
  choose,
  remove,
  className,
  buttonClassName,
}: {
  icon: string;
  choose: () => void;
  remove: () => void;
  className?: string;
  buttonClassName?: string;
}) {
  return (
    <div className={className ? `cc-field cc-icon ${className}` : "cc-field cc-icon"}>
      <IconPreview icon={icon} />
      <button type="button" className={buttonClassName} onClick={choose}>
        {icon ? "Change icon..." : "Add icon..."}
      </button>
      {icon && (
        <a href="#" className="cc-remove" onClick={(e) => (e.preventDefault(), remove())}>
          Remove
        </a>
      )}
    </div>
  );
}

export function CommandEditor({ search }: { search: LauncherSearch }) {
  const store = search.store;
  const { commandForm: form } = useSyncExternalStore(store.subscribe, store.get);
  const commands = search.commands;
  const execution = asObject(form.execution);
  const mode = text(execution.mode) || "script";
  const icon = text(form.icon);
  const scriptPath = text(execution.script_path);
  const nameField = useRef<HTMLInputElement>(null);
  useEffect(() => nameField.current?.focus(), []);

  const setExecution = (change: JsonObject) => commands.changeForm({ execution: { ...execution, ...change } });
  const pick = (title: string, filters: FileFilter[], apply: (path: string) => void) => {
    const chosen = chooseFile(title, filters);
    reportFailures("plugin:dialog|open", chosen);
    void chosen.then(
      (path) => path && apply(path),
      () => {},
    );
  };

  return (
    <EditorFrame title={form.id ? "Edit Command" : "Create Command"} save={() => void commands.save()} close={() => commands.closeEditor()}>
      <label className="cc-field">
        <span>Name:</span>
        <input
          ref={nameField}
          id="cc-name"
          type="text"
          placeholder="Command name"
          value={text(form.name)}
          onChange={(e) => commands.changeForm({ name: e.target.value })}
        />
      </label>
      <label className="cc-field">
        <span>Description:</span>
        <input
          id="cc-description"
          type="text"
          placeholder="What does this command do?"
          value={text(form.description) || text(form.type)}
          onChange={(e) => commands.changeForm({ description: e.target.value })}
        />
      </label>
      <IconField
        icon={icon}
        choose={() =>
          pick("Select Command Icon", [{ name: "Image", extensions: IMAGE_EXTENSIONS }], (path) => commands.changeForm({ icon: path }))
        }
        remove={() => commands.changeForm({ icon: "" })}
      />
      <label className="cc-field">
        <span>Program:</span>
        <input
          id="cc-program"
          type="text"
          placeholder="Example: node, python3, etc."
          value={text(execution.program)}
          onChange={(e) => setExecution({ program: e.target.value })}
        />
        <small>The executable used to run this command</small>
        <small>{mode === "shell" ? "This command will execute a shell command" : "This command will run a script file"}</small>
      </label>
      <label className="cc-field">
        <span>Command Type:</span>
        <select id="cc-mode" value={mode} onChange={(e) => commands.chooseMode(e.target.value)}>
          <option value="script">Script</option>
          <option value="shell">Shell</option>
        </select>
      </label>
      {mode === "shell" ? (
        <label className="cc-field">
          <span>Shell Command:</span>
          <input
            id="cc-shell"
            className="cc-mono"
            type="text"
            placeholder={SHELL_PLACEHOLDER}
            value={text(execution.shell)}
            onChange={(e) => setExecution({ shell: e.target.value })}
          />
        </label>
      ) : (
        <>
          <div className="cc-field">
            <span>Script:</span>
            <button type="button" onClick={() => pick("Select Script File", [], (path) => setExecution({ script_path: path }))}>
              {scriptPath ? "Change file..." : "Select file..."}
            </button>
            {scriptPath && (
              <>
                <small className="cc-script-path">{scriptPath}</small>
                <a href="#" className="cc-remove" onClick={(e) => (e.preventDefault(), setExecution({ script_path: "" }))}>
                  Remove
                </a>
              </>
            )}
          </div>
          <label className="cc-field">
            <span>Template:</span>
            <input
              id="cc-template"
              className="cc-mono"
              type="text"
              placeholder={TEMPLATE_PLACEHOLDER}
              value={text(execution.template)}
              onChange={(e) => setExecution({ template: e.target.value })}
            />
          </label>
        </>
      )}
    </EditorFrame>
  );
}

// --- the list ------------------------------------------------------------------

export function CommandList({ search }: { search: LauncherSearch }) {
  const store = search.store;
  const state = useSyncExternalStore(store.subscribe, store.get);
  const shown = search.commands.shownCommands();
  if (shown.length === 0) return <div className="cc-list-empty">No Custom Commands found ...</div>;
  return (
    <ul className="result-list cc-list">
      {shown.map((command, i) => {
        const iconPath = text(command.full_icon_path);
        return (
          <li
            key={text(command.id) || i}
            className={i === state.commandSelected ? "result-row selected" : "result-row"}
            data-kind="Command"
          >
            {iconPath ? <img className="row-icon" alt="" src={assetUrl(iconPath)} /> : <span className="row-mark">C</span>}
            <span className="row-text">
              <span className="row-name">{text(command.name)}</span>
              <span className="row-detail">{text(command.description)}</span>
            </span>
            <span className="row-side">Never used</span>
          </li>
        );
      })}
    </ul>
  );
}
