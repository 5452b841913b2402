// The fuzzy filter of the launcher's lists of items (realms, superlinks,
// hidden items): the keys every item may have, with their weights, and the
// matching options these lists share.
import type { FuseOptionKey, IFuseOptions } from "fuse.js";

const ITEM_KEYS = [
  { name: "name", weight: 0.5 },
  { name: "alias", weight: 2 },
  { name: "firstLetter", weight: 0.9 },
  { name: "query", weight: 0.7 },
  { name: "domain", weight: 0.4 },
  { name: "abbrev", weight: 0.8 },
];

// The shared options, with the keys of a list's own items added and the
// options a list sets otherwise replaced.
export function itemFilterOptions<T>(extraKeys: FuseOptionKey<T>[] = [], overrides: IFuseOptions<T> = {}): IFuseOptions<T> {
  return {
    keys: [...ITEM_KEYS, ...extraKeys],
    isCaseSensitive: false,
    ignoreLocation: true,
    threshold: 0.3,
    minMatchCharLength: 1,
    findAllMatches: true,
    ...overrides,
  };
}
