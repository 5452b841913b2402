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

}  // namespace vantrel::e2e
