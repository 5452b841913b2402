import { readFileSync } from "node:fs";
import { availableParallelism } from "node:os";
import { fileURLToPath } from "node:url";
import { defineConfig } from "vitest/config";

const here = (path: string) => fileURLToPath(new URL(path, import.meta.url));

// The pages' shared modules, by the chunk they are emitted in. "window" is
// what every page needs (the rendering library, commands, events, the own
// window); "path" is what only the pages that reach files need.
// The page tests that replace one of the pages' modules (vi.mock).
const moduleMockingTests = [
  "src/launcher/search.test.tsx",
  "src/settings/extensions/extensions.test.tsx",
  "src/onboarding/onboarding.test.tsx",
];

function chunkOf(id: string): string | undefined {
  if (/\/node_modules\/(react|react-dom|scheduler)\//.test(id)) return "window";
  if (id.includes("/pages/shell/src/")) return id.endsWith("/path.ts") ? "path" : "window";
  if (id.endsWith("/src/page/page.ts") || id.endsWith("/src/contract/commands.ts")) return "window";
  if (id.endsWith("/src/page/paths.ts")) return "path";
  return undefined;
}

// The web addresses the build sets (cmake/WebAddresses.cmake): the CMake
// build names the file of its configured values; without it (Vitest, a
// plain `npm run build`) the defaults are read.
const webAddresses: unknown = JSON.parse(readFileSync(process.env.VANTREL_WEB_ADDRESSES ?? here("../cmake/web_addresses.json"), "utf8"));

export default defineConfig({
  root: here("."),
  define: { __VANTREL_WEB_ADDRESSES__: JSON.stringify(webAddresses) },
  // Page documents name their files from the top of the page scheme.
  base: "/",
  publicDir: false,
  resolve: {
    // The page side of the shell is compiled from its sources into the pages,
    // one module at a time, so a page takes in only the modules it uses.
    alias: [{ find: /^@vantrel\/shell\/(.*)$/, replacement: here("./shell/src/") + "$1" }],
  },
  esbuild: { jsx: "automatic" },
  // Tests read the dictionary program's golden output where its own tests
  // keep it.
  server: { fs: { allow: [here("."), here("../companions/lexlookup/testdata")] } },
  build: {
    // The packer takes every file of the output folder, so stale files of an
    // earlier build must not stay behind.
    emptyOutDir: true,
    // The web view preloads modules itself; the polyfill would only add code.
    modulePreload: { polyfill: false },
    // Every file becomes a file of its own: the page policy admits no inline
    // script and no data-address script.
    assetsInlineLimit: 0,
    target: "es2022",
    rollupOptions: {
      input: {
        index: here("./index.html"),
        settings: here("./settings.html"),
        onboarding: here("./onboarding.html"),
        notification: here("./notification.html"),
      },
      output: { manualChunks: chunkOf },
    },
  },
  test: {
    environment: "jsdom",
    // Style sheets load as they are, so tests can read the pages' values.
    css: true,
    // Page tests mount a whole page, often once per case: on a machine busy
    // with other builds that takes longer than the default 5 s.
    testTimeout: 30_000,
    // The whole suite runs the page tests beside the C++ tests, one process
    // per core; half the cores for page workers keeps a worker from waiting
    // past the runner's fixed one-minute start limit.
    maxWorkers: Math.max(1, Math.floor(availableParallelism() / 2)),
    // A worker runs its files in one page environment and one module cache:
    // setting up jsdom and importing the page's modules for each file cost
    // three quarters of the page tests' processor time. Files that replace a
    // module with vi.mock run apart, each in a fresh environment, since a
    // module another file imported first would not be replaced.
    projects: [
      {
        extends: true,
        // The shared module cache keeps what the pages' modules remember for
        // the page's life (resolved resource addresses, row pictures): the
        // set-up file forgets it before each case, as a fresh page would.
        test: {
          name: "shared",
          include: ["src/**/*.test.{ts,tsx}"],
          exclude: moduleMockingTests,
          isolate: false,
          setupFiles: ["src/page_memory_setup.ts"],
        },
      },
      { extends: true, test: { name: "isolated", include: moduleMockingTests } },
    ],
  },
});
