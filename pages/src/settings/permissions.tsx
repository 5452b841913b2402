// The Permissions tab: one card per permission with its light and button;
// the status polled while the window has the focus and the page is visible.
import { useEffect, useRef, useState, type ReactNode } from "react";
import {
  getAppleIdSignedInStatus,
  getMacosPermissionsStatusWithOmit,
  requestContactsPermission,
  requestMacosPermission,
} from "../contract/commands";

export const FIRST_STATUS_MS = 25;
export const POLL_MS = 1500;
export const RECHECK_MS = 500;
const OMIT = [8, 10];

export const CARDS: { code: number; key: string; title: string; text: string }[] = [
  { code: 1, key: "accessibility", title: "Accessibility", text: "For Emoji Picker, Instant Send, and essential features." },
  { code: 2, key: "input_monitoring", title: "Automation", text: "For system commands like Lock Screen, Sleep, and volume controls." },
  { code: 4, key: "full_disk_access", title: "Full Disk Access", text: "For File Search, Instant Send, and File Navigation." },
  { code: 9, key: "screen_recording", title: "Screen Recording", text: "For advanced Color Picker functionality." },
  { code: 6, key: "contacts", title: "Contacts", text: "Search and use your Contacts in root search." },
  { code: 5, key: "reminders", title: "Reminders", text: "Create and manage Reminders in Vantrel." },
  { code: 7, key: "camera", title: "Camera", text: "For camera-related features." },
];

export function PermissionsTab(): ReactNode {
  const [status, setStatus] = useState<Record<string, unknown>>({});
  const [appleId, setAppleId] = useState(false);
  const contactsAsked = useRef(false);
  const ask = useRef<() => void>(() => {});

  useEffect(() => {
    let live = true;
    let running = false;
    let interval: number | undefined;
    // One status request at a time; a request while one runs is dropped.
    const request = () => {
      if (running || !live) return;
      running = true;
      getMacosPermissionsStatusWithOmit({ omit: OMIT })
        .then(
          (reply) => live && reply && typeof reply === "object" && setStatus(reply),
          () => {},
        )
        .finally(() => {
          running = false;
        });
    };
    const active = () => document.hasFocus() && !document.hidden;
    const start = () => {
      if (interval === undefined && active()) interval = window.setInterval(request, POLL_MS);
    };
    const stop = () => {
      clearInterval(interval);
      interval = undefined;
    };
    const first = window.setTimeout(() => {
      request();
      start();
    }, FIRST_STATUS_MS);
    const onVisibility = () => (document.hidden ? stop() : start());
    window.addEventListener("focus", start);
    window.addEventListener("blur", stop);
    document.addEventListener("visibilitychange", onVisibility);
    getAppleIdSignedInStatus().then(
      (signedIn) => live && setAppleId(signedIn === true),
      () => {},
    );
    const timers: number[] = [];
    ask.current = () => timers.push(window.setTimeout(request, RECHECK_MS));
    return () => {
      live = false;
      clearTimeout(first);
      timers.forEach(clearTimeout);
      stop();
      window.removeEventListener("focus", start);
      window.removeEventListener("blur", stop);
      document.removeEventListener("visibilitychange", onVisibility);
    };
  }, []);

  const enable = (card: (typeof CARDS)[number]) => {
    if (card.key === "contacts") {
      if (contactsAsked.current) return;
      contactsAsked.current = true;
      requestContactsPermission().catch(() => {});
      return;
    }
    requestMacosPermission({ macPermission: String(card.code) }).catch(() => {});
    ask.current();
  };

  return (
    <div className="permissions">
      <p className="setting-description">Manage Vantrel's system permissions.</p>
      {CARDS.map((card) => {
        const granted = status[card.key] === true;
        const blocked = granted || (card.key === "reminders" && !appleId);
        return (
          <div key={card.key} className="permission-card" data-permission={card.key}>
            <span className={`lamp${granted ? " on" : ""}`} />
            <h3>{card.title}</h3>
            <p>{card.text}</p>
            <button type="button" disabled={blocked} onClick={() => enable(card)}>
              {granted ? "Enabled" : "Enable"}
            </button>
          </div>
        );
      })}
    </div>
  );
}
