#pragma once
// The start every page probe shares: `done`, the callback of an asynchronous
// script; `call`, a page command sent through the shell bridge (a rejection
// throws); `until`, which polls a test (awaited) every 20 ms until it gives a
// value, for at most 10 s.
namespace vantrel::e2e {

inline constexpr const char* kProbeHelpers = R"js(
const done = arguments[arguments.length - 1];
const call = async (cmd, args) => {
  const text = await window.__VANTREL_SHELL__.post(JSON.stringify({ cmd, args }));
  if (text[0] !== "1") throw new Error(cmd + " refused: " + text.slice(1));
  return JSON.parse(text.slice(1));
};
const until = async (test, what) => {
  for (let i = 0; i < 500; ++i) {
    const value = await test();
    if (value) return value;
    await new Promise((r) => setTimeout(r, 20));
  }
  throw new Error("timed out waiting for " + what);
};
)js";

// What form probes add to kProbeHelpers: `setText`, which types into a
// text field as a user would (the page's handlers see an input event);
// `button`, the button whose text is the given one; `openTab`, which opens
// the settings page's tab of that name.
inline constexpr const char* kFormHelpers = R"js(
const setText = (field, text) => {
  const proto = field instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
  Object.getOwnPropertyDescriptor(proto, "value").set.call(field, text);
  field.dispatchEvent(new Event("input", { bubbles: true }));
};
const button = (text) => [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === text);
const openTab = async (name) =>
  (await until(() => [...document.querySelectorAll(".tab-list button")].find((b) => b.textContent === name),
               "the tab " + name)).click();
)js";

// The settings page's Realms tab, after kProbeHelpers and kFormHelpers: a
// new realm named `arguments[0]` gets its first item by picking the result
// named `arguments[2]` among the results of the tab's search for
// `arguments[1]`. Tells the realms and the realm's items as the editor
// lists them.
inline constexpr const char* kRealmWithItemProbe = R"js(
const [realmName, query, itemName] = arguments;
const listed = () => [...document.querySelectorAll(".realm-item-name")].map((e) => e.textContent);
(async () => {
  await openTab("Realms");
  (await until(() => button("+ Create Realm"), "the realm list")).click();
  setText(await until(() => document.querySelector(".realm-name"), "the form"), realmName);
  const search = document.querySelector(".realm-search-field");
  search.focus();
  setText(search, query);
  const row = await until(() => [...document.querySelectorAll(".realm-results li")]
    .find((li) => li.querySelector(".result-name").textContent === itemName), "the item among the results");
  row.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, cancelable: true }));
  await until(() => listed().includes(itemName), "the item in the realm's list");
  done({ realms: (await call("get_all_realms", {})).realms, listed: listed() });
})().catch((e) => done({ error: String(e), page: document.body.innerHTML.slice(0, 1500) }));
)js";

}  // namespace vantrel::e2e
