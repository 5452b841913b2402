// The browsers the pages offer: the name as shown, and the settings key
// (the Arc key is not a settings key: the back end refuses it, as it always
// has). The settings page shows some names with a "*" after them.
export const BROWSERS: [name: string, key: string][] = [
  ["Safari", "safari"],
  ["Google Chrome", "chrome"],
  ["Brave", "brave"],
  ["Firefox*", "firefox"],
  ["Microsoft Edge", "edge"],
  ["Vivaldi", "vivaldi"],
  ["Zen Browser*", "zen"],
  ["Orion", "orion"],
  ["Helium", "helium"],
  ["Arc", "arc"],
  ["Opera*", "opera"],
];

// The name of the browser with settings key `key`, without its mark; the
// key itself for a browser not in the list.
export function browserName(key: string): string {
  const found = BROWSERS.find(([, k]) => k === key);
  return found ? found[0].replace(/\*$/, "") : key;
}
