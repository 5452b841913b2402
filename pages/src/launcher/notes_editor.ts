// The notes view's rich-text editor: Markdown in (rendered to HTML and
// sanitised, since the page holds the command bridge and a note may come
// from anywhere) and Markdown out, and the slash commands it runs.
import { Editor } from "@tiptap/core";
import { TableKit } from "@tiptap/extension-table";
import { TaskItem, TaskList } from "@tiptap/extension-list";
import { Markdown } from "@tiptap/markdown";
import StarterKit from "@tiptap/starter-kit";
import DOMPurify from "dompurify";
import { Marked } from "marked";

// A renderer of its own: the editor's Markdown extension adds its tokenizers
// to the shared one.
const renderer = new Marked({ gfm: true });

// Marks the rendered checklist items the way the editor reads task items.
function markTaskItems(root: DocumentFragment): void {
  for (const box of Array.from(root.querySelectorAll("li > input[type=checkbox]"))) {
    const item = box.parentElement as HTMLElement;
    item.setAttribute("data-type", "taskItem");
    item.setAttribute("data-checked", String((box as HTMLInputElement).checked || box.hasAttribute("checked")));
    item.parentElement?.setAttribute("data-type", "taskList");
    box.remove();
  }
}

// The note's Markdown as HTML without scripts, event handlers or
// "javascript:" links.
export function markdownToHtml(markdown: string): string {
  const html = renderer.parse(markdown, { async: false });
  const clean = DOMPurify.sanitize(html, { RETURN_DOM_FRAGMENT: true });
  if (!clean) return "";
  markTaskItems(clean);
  const holder = document.createElement("div");
  holder.appendChild(clean);
  return holder.innerHTML;
}

// The serializer escapes wiki links and underscores; notes keep them as typed.
export function plainMarkdown(markdown: string): string {
  return markdown.replaceAll("\\[\\[", "[[").replaceAll("\\]\\]", "]]").replaceAll("\\_", "_");
}

// An editor in `element`; `changed` hears every edit (true) and caret move (false).
export function createRichEditor(element: HTMLElement, changed: (editor: Editor, edited: boolean) => void): Editor {
  return new Editor({
    element,
    extensions: [StarterKit, Markdown, TaskList, TaskItem.configure({ nested: true }), TableKit],
    autofocus: "end",
    // The page's policy admits no style element without its nonce; notes.css
    // carries the editor's rules.
    injectCSS: false,
    onUpdate: ({ editor }) => changed(editor, true),
    onSelectionUpdate: ({ editor }) => changed(editor, false),
  });
}

export const editorMarkdown = (editor: Editor) => plainMarkdown(editor.getMarkdown());
export const editorText = (editor: Editor) => editor.getText({ blockSeparator: "\n" });

export function setEditorMarkdown(editor: Editor, markdown: string): void {
  editor.commands.setContent(markdownToHtml(markdown), { emitUpdate: false });
}

// --- slash commands ------------------------------------------------------

export interface SlashCommand {
  label: string;
  description: string;
  aliases: string[];
  run: (editor: Editor) => void;
}

const heading = (level: 1 | 2 | 3 | 4 | 5 | 6, description: string): SlashCommand => ({
  label: `Heading ${level}`,
  description,
  aliases: [`h${level}`],
  run: (e) => e.chain().focus().toggleHeading({ level }).run(),
});

export const SLASH_COMMANDS: SlashCommand[] = [
  heading(1, "Large heading"),
  heading(2, "Medium heading"),
  heading(3, "Small heading"),
  heading(4, "Smaller heading"),
  heading(5, "Tiny heading"),
  heading(6, "Smallest heading"),
  { label: "Bullet List", description: "Create a bullet list", aliases: ["list"], run: (e) => e.chain().focus().toggleBulletList().run() },
  {
    label: "Numbered List",
    description: "Create a numbered list",
    aliases: ["list"],
    run: (e) => e.chain().focus().toggleOrderedList().run(),
  },
  {
    label: "Checklist",
    description: "Create a checklist",
    aliases: ["list", "tasklist", "todo", "task"],
    run: (e) => e.chain().focus().toggleTaskList().run(),
  },
  { label: "Blockquote", description: "Insert a quote", aliases: ["quote"], run: (e) => e.chain().focus().toggleBlockquote().run() },
  { label: "Code Block", description: "Insert code block", aliases: ["code"], run: (e) => e.chain().focus().toggleCodeBlock().run() },
  {
    label: "Divider",
    description: "Insert horizontal rule",
    aliases: ["hr", "line", "separator"],
    run: (e) => e.chain().focus().setHorizontalRule().run(),
  },
  {
    label: "Table",
    description: "Insert a table",
    aliases: [],
    run: (e) => e.chain().focus().insertTable({ rows: 3, cols: 3, withHeaderRow: true }).run(),
  },
];

// The commands whose label or an alias holds `filter`, case-insensitively.
export function slashMatches(filter: string): SlashCommand[] {
  const wanted = filter.toLowerCase();
  return SLASH_COMMANDS.filter((c) => c.label.toLowerCase().includes(wanted) || c.aliases.some((a) => a.includes(wanted)));
}

// The text typed after a "/" that starts a word, up to the caret, and where
// the "/" stands; null when the caret is not in such a word.
export function slashAtCaret(editor: Editor): { filter: string; from: number } | null {
  const { selection } = editor.state;
  if (!selection.empty) return null;
  const { $from } = selection;
  const before = $from.parent.textBetween(0, $from.parentOffset, undefined, "\ufffc");
  const found = /(?:^|\s)\/([^\s/]*)$/.exec(before);
  if (!found) return null;
  return { filter: found[1], from: $from.pos - found[1].length - 1 };
}

// Runs `command` in place of the "/" and its filter.
export function runSlashCommand(editor: Editor, command: SlashCommand, from: number): void {
  editor.chain().deleteRange({ from, to: editor.state.selection.from }).run();
  command.run(editor);
}
