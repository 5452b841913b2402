// The launcher's reminders views: the reminders list under the search
// field, the new-reminder form, and the most-urgent badge at the bottom of
// the panel.
import { useEffect, useRef, useState, useSyncExternalStore, type KeyboardEvent } from "react";
import { getAllReminderLists } from "../contract/commands";
import { reportFailures } from "../page/page";
import { badgeTitle, compactDistance, detailText, dueText, listColours, readLists, type Reminder, type ReminderList } from "./reminders";
import type { LauncherSearch } from "./search";
import { SEARCH_VIEW } from "./store";
import "./reminders.css";

// The list is 324 points high and shows rows of 52.5 points.
const ROW_HEIGHT = 52.5;
const LIST_HEIGHT = 324;

function ReminderRow({
  reminder,
  selected,
  colour,
  search,
}: {
  reminder: Reminder;
  selected: boolean;
  colour: string;
  search: LauncherSearch;
}) {
  const now = new Date();
  const colours = listColours(colour);
  const due = dueText(reminder, now);
  const item = useRef<HTMLLIElement>(null);
  // The highlighted row stays in sight as the keys move it.
  useEffect(() => {
    if (selected) item.current?.scrollIntoView?.({ block: "nearest" });
  }, [selected]);
  return (
    <li ref={item} className={selected ? "reminder-row selected" : "reminder-row"} style={{ height: ROW_HEIGHT }}>
      <button
        type="button"
        className={reminder.complete ? "reminder-check done" : "reminder-check"}
        aria-label={reminder.complete ? "Mark as incomplete" : "Mark as complete"}
        onClick={() => reportFailures("mark_reminder_complete", search.reminders.toggle(reminder))}
      >
        {reminder.complete ? "✓" : "○"}
      </button>
      <span className="reminder-text">
        <span className="reminder-title">
          {reminder.priority > 0 && (
            <span className="reminder-priority" style={{ color: colours.text }}>
              {"!".repeat(reminder.priority)}{" "}
            </span>
          )}
          {reminder.title}
        </span>
        {due && <span className={due.pastDue ? "reminder-due past-due" : "reminder-due"}>{due.text}</span>}
        <span className="reminder-detail">{detailText(reminder, now)}</span>
      </span>
      <span className="reminder-list" style={{ background: colours.background, color: colours.text }}>
        {reminder.list}
      </span>
    </li>
  );
}

// The reminders of every list, ordered and filtered by the search field.
export function RemindersList({ search }: { search: LauncherSearch }) {
  const state = useSyncExternalStore(search.store.subscribe, search.store.get);
  useEffect(() => {
    search.reminders.openList();
  }, [search]);
  const shown = search.reminders.shown();
  const colourOf = (name: string) => state.reminderLists.find((l) => l.name === name)?.color ?? "#000000";
  const selected = Math.min(state.reminderSelected, shown.length - 1);
  if (shown.length === 0) return <div className="reminders-empty">No reminders found ...</div>;
  return (
    <ul className="reminders-list" style={{ maxHeight: LIST_HEIGHT }}>
      {shown.map((reminder, i) => (
        <ReminderRow
          key={reminder.id || i}
          reminder={reminder}
          selected={i === selected}
          colour={colourOf(reminder.list)}
          search={search}
        />
      ))}
    </ul>
  );
}

// A choice among a few options with a search field of its own.
function SearchableChoice<T>({
  options,
  label,
  value,
  onChange,
  placeholder,
  searchPlaceholder,
  className,
}: {
  options: T[];
  label: (option: T) => string;
  value: T | null;
  onChange: (option: T) => void;
  placeholder: string;
  searchPlaceholder: string;
  className: string;
}) {
  const [open, setOpen] = useState(false);
  const [filter, setFilter] = useState("");
  const matching = options.filter((o) => label(o).toLowerCase().includes(filter.toLowerCase()));
  const choose = (option: T) => {
    onChange(option);
    setOpen(false);
    setFilter("");
  };
  return (
    <div className={"reminder-choice " + className}>
      <button type="button" className="reminder-choice-button" onClick={() => setOpen(!open)}>
        {value === null ? placeholder : label(value)}
      </button>
      {open && (
        <div className="reminder-choice-menu">
          <input
            type="text"
            autoFocus
            placeholder={searchPlaceholder}
            value={filter}
            onChange={(e) => setFilter(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === "Enter") {
                e.preventDefault();
                e.stopPropagation();
                if (matching.length > 0) choose(matching[0]);
              } else if (e.key === "Escape") {
                e.stopPropagation();
                setOpen(false);
              }
            }}
          />
          <ul>
            {matching.map((option) => (
              <li key={label(option)}>
                <button type="button" onClick={() => choose(option)}>
                  {label(option)}
                </button>
              </li>
            ))}
          </ul>
        </div>
      )}
    </div>
  );
}

export const PRIORITIES: { name: string; value: number }[] = [
  { name: "None", value: 0 },
  { name: "Low", value: 1 },
  { name: "Medium", value: 2 },
  { name: "High", value: 3 },
];

// The new-reminder form: Enter sends it (not with Shift, nor from the notes).
export function ReminderForm({ search }: { search: LauncherSearch }) {
  const { currentList } = useSyncExternalStore(search.store.subscribe, search.store.get);
  const [title, setTitle] = useState("");
  const [note, setNote] = useState("");
  const [dueDate, setDueDate] = useState("");
  const [lists, setLists] = useState<ReminderList[]>([]);
  const [list, setList] = useState<ReminderList | null>(currentList);
  const [priority, setPriority] = useState<{ name: string; value: number } | null>(null);
  const titleField = useRef<HTMLInputElement>(null);
  useEffect(() => {
    titleField.current?.focus();
    let live = true;
    getAllReminderLists().then(
      (reply) => live && setLists(readLists(reply)),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, []);
  const submit = () => search.reminders.submitForm({ title, note, dueDate, list: list?.name ?? "", priority: priority?.value ?? null });
  const onKey = (event: KeyboardEvent<HTMLFormElement>) => {
    if (event.key === "Escape") {
      event.preventDefault();
      search.reset();
      return;
    }
    if (event.key !== "Enter" || event.shiftKey || event.defaultPrevented) return;
    if ((event.target as HTMLElement).tagName === "TEXTAREA") return;
    event.preventDefault();
    submit();
  };
  return (
    <form className="reminder-form" onKeyDown={onKey} onSubmit={(e) => e.preventDefault()}>
      <label>
        Title
        <input
          ref={titleField}
          className="reminder-form-title"
          type="text"
          placeholder="Remember to..."
          value={title}
          onChange={(e) => setTitle(e.target.value)}
        />
      </label>
      <label>
        Notes
        <textarea
          className="reminder-form-note"
          placeholder="Add details about this reminder..."
          value={note}
          onChange={(e) => setNote(e.target.value)}
        />
      </label>
      <label>
        Due date
        <input
          className="reminder-form-due"
          type="text"
          placeholder="Next Wed at 10:30am"
          value={dueDate}
          onChange={(e) => setDueDate(e.target.value)}
        />
      </label>
      <SearchableChoice
        className="reminder-form-list"
        options={lists}
        label={(l) => l.name}
        value={list}
        onChange={setList}
        placeholder="Choose a list"
        searchPlaceholder="Search lists"
      />
      <SearchableChoice
        className="reminder-form-priority"
        options={PRIORITIES}
        label={(p) => p.name}
        value={priority}
        onChange={setPriority}
        placeholder="Select priority"
        searchPlaceholder="Search priority levels"
      />
    </form>
  );
}

// The most urgent reminder at the bottom of the panel, while the plain
// search shows and nothing else takes that place.
export function UrgentBadge({ search }: { search: LauncherSearch }) {
  const state = useSyncExternalStore(search.store.subscribe, search.store.get);
  const [hovered, setHovered] = useState(false);
  const urgent = state.urgentReminder;
  const visible =
    state.settings?.reminderNotificationVisible === true &&
    urgent !== null &&
    urgent.dueDate !== null &&
    !state.folder.isActive &&
    state.notice === null &&
    state.view === SEARCH_VIEW;
  if (!visible || !urgent?.dueDate) return null;
  const colour = state.reminderLists.find((l) => l.name === urgent.list)?.color ?? "#000000";
  return (
    <button
      type="button"
      className="urgent-reminder"
      onMouseEnter={() => setHovered(true)}
      onMouseLeave={() => setHovered(false)}
      onClick={() => {
        if (hovered) reportFailures("mark_reminder_complete", search.reminders.completeUrgent());
      }}
    >
      <span className="urgent-ring" style={{ borderColor: colour }}>
        {hovered ? "✓" : ""}
      </span>
      {hovered ? (
        <span className="urgent-title">Click to complete task</span>
      ) : (
        <>
          <span className="urgent-title">{badgeTitle(urgent.title)}</span>
          <span className="urgent-distance">{compactDistance(urgent.dueDate, new Date())}</span>
        </>
      )}
    </button>
  );
}
