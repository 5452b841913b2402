// The File Search tab: the file-search mode and its prefix, content search,
// the indexed places, folder navigation, and the ignore-file editor.
import { useEffect, useRef, useState, type ReactNode } from "react";
import { loadVantrelIgnoreFile, reindexVantrel, saveVantrelIgnoreFile } from "../contract/commands";
import { isErrorReply } from "../page/page";
import { Radios, Section } from "./controls";
import { normalisePrefix, useSettings } from "./model";

// The mode radios and the prefix field. Mode "none" removes every file and
// folder document from the index, so a field that is blank only while the
// user retypes must not send it: typing sends the prefix and, for text that
// is not blank, "prefix"; "none" goes out when the field loses the focus
// blank, or with "Off".
function FileSearchMode(): ReactNode {
  const { settings, change } = useSettings();
  const field = useRef<HTMLInputElement>(null);
  const [typed, setTyped] = useState<string | null>(null);
  const stored = typeof settings.fsPrefix === "string" ? settings.fsPrefix : "";
  const text = typed ?? stored;
  const mode = settings.fsMode;
  return (
    <div className="setting-radios" role="radiogroup">
      <label>
        <input type="radio" name="fsMode" checked={mode === "all"} onChange={() => change("fsMode", "all")} />
        Root search
      </label>
      <div className="fs-prefix">
        <input
          type="radio"
          name="fsMode"
          aria-label="File search with prefix"
          checked={mode === "prefix"}
          onChange={() => (text.trim() ? change("fsMode", "prefix") : field.current?.focus())}
        />
        <span className="fs-prefix-label" onClick={() => change("fsMode", "prefix")}>
          File search with prefix:
        </span>
        <input
          ref={field}
          type="text"
          placeholder="e.g. files "
          value={text}
          onFocus={() => setTyped(stored)}
          onChange={(e) => {
            setTyped(e.target.value);
            change("fsPrefix", normalisePrefix(e.target.value));
            if (e.target.value.trim()) change("fsMode", "prefix");
          }}
          onBlur={(e) => {
            setTyped(null);
            if (!e.target.value.trim()) change("fsMode", "none");
          }}
        />
      </div>
      <label>
        <input type="radio" name="fsMode" checked={mode === "none"} onChange={() => change("fsMode", "none")} />
        Off
      </label>
    </div>
  );
}

// The ignore file: loaded once; "Save Changes" shows while the text differs
// from the last loaded or saved text. Failures are ignored.
function IgnoreEditor(): ReactNode {
  const [reference, setReference] = useState("");
  const [text, setText] = useState("");
  const [saving, setSaving] = useState(false);
  useEffect(() => {
    let live = true;
    loadVantrelIgnoreFile().then(
      (reply) => {
        if (!live || isErrorReply(reply) || typeof reply?.content !== "string") return;
        setReference(reply.content);
        setText(reply.content);
      },
      () => {},
    );
    return () => {
      live = false;
    };
  }, []);
  const save = () => {
    setSaving(true);
    const content = text;
    saveVantrelIgnoreFile({ content })
      .then(
        (reply) => {
          if (isErrorReply(reply) || reply?.success !== true) return;
          setReference(content);
          reindexVantrel().catch(() => {});
        },
        () => {},
      )
      .finally(() => setSaving(false));
  };
  return (
    <div className="ignore-editor">
      <textarea aria-label="Vantrel Ignore" placeholder={"*.png\n*.icns\ncache/"} value={text} onChange={(e) => setText(e.target.value)} />
      {text !== reference && (
        <button type="button" disabled={saving} onClick={save}>
          {saving ? "Saving..." : "Save Changes"}
        </button>
      )}
    </div>
  );
}

const ON_OFF: [string, boolean][] = [
  ["On", true],
  ["Off", false],
];

export function FileSearchTab(): ReactNode {
  return (
    <>
      <Section title="File Search">
        <FileSearchMode />
      </Section>
      <Section title="Search File Contents">
        <Radios
          setting="fileContentSearch"
          options={[
            ["Search files by name and contents", true],
            ["Search files by name only", false],
          ]}
        />
      </Section>
      <Section title="File Content Search Function">
        <Radios
          setting="anyWords"
          options={[
            ['Phrase search (finds files with "be great" exactly)', false],
            ['Word search (finds files with both "be" and "great" anywhere)', true],
          ]}
        />
      </Section>
      <Section title="Show Content Previews">
        <Radios
          setting="fileContentPreviews"
          options={[
            ["Show previews", true],
            ["Don't show previews", false],
          ]}
        />
      </Section>
      <Section title="Cloud Storage">
        <Radios setting="cloudStorageIndexed" options={ON_OFF} />
      </Section>
      <Section title="External Hard Drives">
        <Radios setting="externalDrivesEnabled" options={ON_OFF} />
      </Section>
      <Section title="Folder Navigation">
        <Radios
          setting="folderNavReturnKeyBehavior"
          options={[
            ["Navigate into folder", "continue"],
            ["Open in the file manager", "run"],
            ["Start & continue navigation", "startnav"],
          ]}
        />
      </Section>
      <Section title="Folder Contents View">
        <Radios
          setting="folderView"
          options={[
            ["Grid", "grid"],
            ["List", "list"],
          ]}
        />
      </Section>
      <Section title="Vantrel Ignore">
        <IgnoreEditor />
      </Section>
    </>
  );
}
