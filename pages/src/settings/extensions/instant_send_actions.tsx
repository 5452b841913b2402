// The "Instant Send Actions" tab: the user's own instant-send actions (move
// to, copy to or open with a chosen target), created in a form and deleted
// from the list.
import { useCallback, useEffect, useState, type ReactNode } from "react";
import { createCustomInstantSendAction, deleteCustomInstantSendAction, loadCustomInstantSendActions } from "../../contract/commands";
import { Section } from "../controls";
import { AppPicker, FILE_MANAGER_NAME, FINDER_ICON, appIconPath, iconSource, useApplications, type AppEntry } from "./apps";
import { chooseFolder, confirmWarning } from "../../page/dialogs";

type Act = "move_to" | "copy_to" | "open_with";

export const ACT_LABELS: Record<Act, string> = { move_to: "Move to", copy_to: "Copy to", open_with: "Open with" };

interface ActionForm {
  name: string;
  action_type: "file";
  first_act: Act;
  second_act: string;
  second_act_name: string;
  second_act_is_finder: boolean;
}

const EMPTY_FORM: ActionForm = {
  name: "",
  action_type: "file",
  first_act: "move_to",
  second_act: "",
  second_act_name: "",
  second_act_is_finder: false,
};

type StoredAction = { [key: string]: unknown };

const text = (value: unknown) => (typeof value === "string" ? value : "");

export function shortPath(path: string, limit = 36): string {
  return path.length <= limit ? path : "…" + path.slice(path.length - (limit - 1));
}

function Target(props: { action: StoredAction; iconFolder: string }): ReactNode {
  const { action } = props;
  if (action.first_act === "open_with") {
    const id = text(action.second_act_id);
    const icon = action.second_act_is_finder === true ? FINDER_ICON : id ? appIconPath(props.iconFolder, id) : "";
    return (
      <span className="action-target">
        {icon && <img alt="" src={iconSource(icon)} />}
        {action.second_act_is_finder === true ? FILE_MANAGER_NAME : text(action.second_act_name) || text(action.second_act)}
      </span>
    );
  }
  return (
    <span className="action-target" title={text(action.second_act)}>
      <span className="folder-icon" aria-hidden="true">
        📁
      </span>
      {shortPath(text(action.second_act))}
    </span>
  );
}

function CreateForm(props: { apps: AppEntry[]; onCreated: () => void; onClose: () => void }): ReactNode {
  const [form, setForm] = useState<ActionForm>(EMPTY_FORM);
  const [picking, setPicking] = useState(false);
  const [closing, setClosing] = useState(false);
  const ready = form.name.trim() !== "" && form.second_act !== "";
  const close = () => {
    setClosing(true);
    window.setTimeout(props.onClose, 150);
  };
  const chooseDestination = async () => {
    const folder = await chooseFolder("Select destination folder");
    if (folder) {
      setForm((f) => ({ ...f, second_act: folder, second_act_name: folder.split("/").pop() ?? "", second_act_is_finder: false }));
    }
  };
  const create = () => {
    if (!ready) return;
    createCustomInstantSendAction({
      name: form.name.trim(),
      actionType: form.action_type,
      firstAct: form.first_act,
      secondAct: form.second_act,
      secondActName: form.second_act_name || null,
      secondActIsFinder: form.second_act_is_finder,
    }).then(
      (reply) => {
        if (reply && typeof reply === "object" && "success" in reply && reply.success === true) {
          props.onCreated();
          close();
        }
      },
      () => {},
    );
  };
  return (
    <div className={"modal-overlay" + (closing ? " closing" : "")} onClick={(e) => e.target === e.currentTarget && close()}>
      <div className="modal action-form" role="dialog" aria-label="Create Instant Send Action">
        <div className="modal-header">
          <h4>Create Instant Send Action</h4>
          <button type="button" className="modal-close" aria-label="Close" onClick={close}>
            ✕
          </button>
        </div>
        <label>
          Name
          <input type="text" value={form.name} onChange={(e) => setForm({ ...form, name: e.target.value })} />
        </label>
        <label>
          Type
          <select value={form.action_type} onChange={() => setForm({ ...form, action_type: "file" })}>
            <option value="file">File</option>
          </select>
        </label>
        <label>
          Action
          <select
            value={form.first_act}
            onChange={(e) =>
              setForm({
                ...form,
                first_act: e.target.value as Act,
                second_act: "",
                second_act_name: "",
                second_act_is_finder: false,
              })
            }
          >
            {(Object.keys(ACT_LABELS) as Act[]).map((act) => (
              <option key={act} value={act}>
                {ACT_LABELS[act]}
              </option>
            ))}
          </select>
        </label>
        <div className="target-row">
          <span>{form.first_act === "open_with" ? "Application" : "Destination"}</span>
          <button
            type="button"
            className="choose-target"
            onClick={() => (form.first_act === "open_with" ? setPicking(true) : void chooseDestination())}
          >
            {form.second_act_name || form.second_act || (form.first_act === "open_with" ? "Choose application…" : "Choose folder…")}
          </button>
        </div>
        <div className="form-buttons">
          <button type="button" onClick={close}>
            Cancel
          </button>
          <button type="button" className="primary" disabled={!ready} onClick={create}>
            Create Action
          </button>
        </div>
      </div>
      {picking && (
        <AppPicker
          title="Select Application"
          apps={props.apps}
          onClose={() => setPicking(false)}
          onPick={(app) =>
            setForm((f) => ({ ...f, second_act: app.path, second_act_name: app.name, second_act_is_finder: app.isFinder === true }))
          }
        />
      )}
    </div>
  );
}

export function InstantSendActionsTab(): ReactNode {
  const [actions, setActions] = useState<StoredAction[] | null>(null);
  const [creating, setCreating] = useState(false);
  const { apps, iconFolder } = useApplications();

  const load = useCallback(() => {
    loadCustomInstantSendActions().then(
      (reply) => {
        if (reply.success === true) setActions(reply.actions as StoredAction[]);
      },
      () => {},
    );
  }, []);
  useEffect(load, [load]);

  const remove = async (action: StoredAction) => {
    if (!(await confirmWarning("Delete Action?", `Are you sure you want to delete "${text(action.name)}"?`))) return;
    deleteCustomInstantSendAction({ actionId: text(action.id) }).then(
      (reply) => {
        if (reply.success === true) setActions((current) => (current ?? []).filter((a) => a !== action));
      },
      () => {},
    );
  };

  return (
    <Section title="Manage Instant Send Actions">
      <button type="button" className="add-button" onClick={() => setCreating(true)}>
        + Add Action
      </button>
      {actions === null ? (
        <p className="loading">Loading actions...</p>
      ) : actions.length === 0 ? (
        <p className="empty">No custom actions yet. Click the + button above to create one.</p>
      ) : (
        <ul className="custom-actions">
          {actions.map((action, index) => (
            <li key={text(action.id) || index}>
              <span className="action-name">{text(action.name)}</span>
              <span className="action-label">{ACT_LABELS[action.first_act as Act] ?? text(action.first_act)}</span>
              <Target action={action} iconFolder={iconFolder} />
              <button type="button" className="delete" aria-label={`Delete ${text(action.name)}`} onClick={() => void remove(action)}>
                ✕
              </button>
            </li>
          ))}
        </ul>
      )}
      {creating && <CreateForm apps={apps} onCreated={load} onClose={() => setCreating(false)} />}
    </Section>
  );
}
