// The first-run page's fixed texts and tables.

export type Screen = "title" | "welcome" | "files" | "send" | "superlink" | "calculator" | "era" | "permissions" | "browser" | "final";

// The sequence after the title menu; the navigation bar has a dot for each
// screen before the final one.
export const SEQUENCE: Screen[] = ["welcome", "files", "send", "superlink", "calculator", "era", "permissions", "browser", "final"];
export const DOTS = SEQUENCE.slice(0, 8);

export const MENU = ["GET STARTED", "USER MANUAL", "PRIVACY POLICY", "THE STORY SO FAR", "QUIT"] as const;

// The web-site address is a build setting.
export const SITE_URL: string = import.meta.env.VITE_VANTREL_SITE_URL ?? "https://vantrel.app";

// The name the device reader answers when the machine tells none.
export const UNNAMED_DEVICE = "your computer";

// The welcome screen's heading for the device's name.
export function welcomeHeading(deviceName: string): string {
  const name = deviceName.trim();
  if (name === "" || name.toLowerCase() === UNNAMED_DEVICE) return "Your computer leveled up!";
  return `Your ${name} leveled up!`;
}

export interface Tour {
  heading: string;
  text: string;
  highlighted: string[];
  pictures: string[];
}

export const TOUR: Partial<Record<Screen, Tour>> = {
  welcome: {
    heading: "", // "Your <device> leveled up!", made with the device name
    text: "Welcome to the most powerful productivity app for Linux! Follow this guide for a quick 2-minute tour of your computer's new superpowers!",
    highlighted: [],
    pictures: ["hfyh.avif"],
  },
  files: {
    heading: "Find your files, apps and folders",
    text: "Vantrel allows you to search your computer with incredible speed and control. The engine uses a custom search index that works even when the desktop's search doesn't.",
    highlighted: ["works even when the desktop's search doesn't"],
    pictures: ["hiyg.avif"],
  },
  send: {
    heading: "Move files, clean URLs and more",
    text: "Highlight any file, URL or text anywhere on your computer, then press both Super keys at the same time to take contextual actions with Instant Send.",
    highlighted: ["file", "URL", "text", "Instant Send"],
    pictures: ["bqhy.avif", "hgpy.avif"],
  },
  superlink: {
    heading: "Superlink to anything",
    text: "Run the Create Superlink command to create a direct link between Vantrel and any app or website so you can access all your favorites faster than ever!",
    highlighted: ["Create Superlink", "app", "website"],
    pictures: ["glqu.avif", "grzs.avif"],
  },
  calculator: {
    heading: "The most powerful calculator",
    text: "From simple math to unit conversion, to checking dates and currencies, Vantrel does it all. Use Search Mods to make custom calculations for anything from radiology to weather and beyond!",
    highlighted: ["unit conversion", "dates", "currencies", "Search Mods"],
    pictures: ["hhzi.avif", "hidk.avif", "hiqy.avif"],
  },
  era: {
    heading: "A new era of productivity",
    text: "Browse the web in Vantrel, use it as a color picker, take notes, create reminders and much more! Start by using Vantrel for one or two things, and learn as you go!",
    highlighted: [],
    pictures: ["togp.avif", "gjcm.avif", "hjtn.avif"],
  },
};

export type PermissionKey = "accessibility" | "input_monitoring" | "full_disk_access" | "screen_recording" | "contacts" | "reminders";

export interface Tile {
  title: string;
  text: string;
  highlighted: string[];
  lamp: PermissionKey;
  request: string | "contacts"; // the macPermission code, or the contacts request
}

export const TILES: Tile[] = [
  {
    title: "Accessibility",
    text: "For features like Emoji Picker, Instant Send and many other essential features.",
    highlighted: ["Emoji Picker", "Instant Send"],
    lamp: "accessibility",
    request: "1",
  },
  // The Automation lamp follows input_monitoring: the report leaves system_events unprobed.
  {
    title: "Automation",
    text: "For running system commands like Lock Screen, Sleep, volume controls and more.",
    highlighted: ["Lock Screen", "Sleep"],
    lamp: "input_monitoring",
    request: "2",
  },
  {
    title: "Full Disk Access",
    text: "For File Search, Instant Send and File Navigation etc.",
    highlighted: ["File Search", "Instant Send", "File Navigation"],
    lamp: "full_disk_access",
    request: "4",
  },
  {
    title: "Screen Recording",
    text: "For advanced Color Picker functionality.",
    highlighted: ["Color Picker"],
    lamp: "screen_recording",
    request: "9",
  },
  {
    title: "Contacts",
    text: "Allows you to search and use your Contacts directly in root search.",
    highlighted: ["Contacts"],
    lamp: "contacts",
    request: "contacts",
  },
  {
    title: "Reminders",
    text: "Allows you to create and manage Reminders entirely in Vantrel.",
    highlighted: ["Reminders"],
    lamp: "reminders",
    request: "5",
  },
];

export const ACCESSIBILITY_DIALOG =
  "Vantrel is not designed to be used without Accessibility permissions enabled. Because this will only cause issues, it is best to quit and uninstall the program.";
export const FULL_DISK_DIALOG =
  "Limiting Full Disk Access leads to many incorrect bug reports. If you do not want to enable this Permission, it is best to quit and uninstall the program.";

export const BROWSERS = [
  { id: "safari", name: "Safari" },
  { id: "chrome", name: "Chrome" },
  { id: "brave", name: "Brave" },
  { id: "edge", name: "Edge" },
] as const;

export const RESOURCE_PICTURES = [
  "694l.avif",
  "icon2.webp",
  "mch.avif",
  "point.webp",
  "chevron.webp",
  "hfyh.avif",
  "hiyg.avif",
  "bqhy.avif",
  "hgpy.avif",
  "glqu.avif",
  "grzs.avif",
  "hhzi.avif",
  "hidk.avif",
  "hiqy.avif",
  "togp.avif",
  "gjcm.avif",
  "hjtn.avif",
  "hfvx.avif",
  "t20.mp3", // the title menu's own selection sound
];

export const POLL_MS = 1500;
export const MENU_RESET_MS = 1500;
export const SMOKE_FADE_AFTER_MS = 53000;
