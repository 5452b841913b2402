// The first-run page: start screen, title menu, the tour, permissions,
// browser connection and the final screen that completes onboarding.
import { Fragment, useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import type { Root } from "react-dom/client";
import { invoke } from "@vantrel/shell/core";
import { enableDragRegions } from "@vantrel/shell/window";
import * as commands from "../contract/commands";
import { mountPage, reportFailures } from "../page/page";
import { assetUrl, resourcePath } from "../page/paths";
import { MANUAL_URL } from "../page/web_addresses";
import { startSmoke } from "./smoke";
import {
  ACCESSIBILITY_DIALOG,
  BROWSERS,
  DOTS,
  FULL_DISK_DIALOG,
  MENU,
  MENU_RESET_MS,
  POLL_MS,
  RESOURCE_PICTURES,
  SEQUENCE,
  SITE_URL,
  SMOKE_FADE_AFTER_MS,
  TILES,
  TOUR,
  UNNAMED_DEVICE,
  welcomeHeading,
  type PermissionKey,
  type Screen,
} from "./content";

const ON_PERMISSIONS_STEP = "on_permissions_step";
const INDEXING_STARTED = "indexing_started";
const OMIT = [8, 10];

type Report = Record<PermissionKey, boolean>;
const NO_REPORT: Report = {
  accessibility: false,
  input_monitoring: false,
  full_disk_access: false,
  screen_recording: false,
  contacts: false,
  reminders: false,
};

// The back-end sounds: fire and forget, failures reported.
function play(file: string, volume: number): void {
  reportFailures("play_audio_file", commands.playAudioFile({ audioSrcFile: file, volume }));
}

function openLink(url: string): void {
  reportFailures("open_external_link", commands.openExternalLink({ url }));
}

function showError(message: string): Promise<unknown> {
  return invoke("plugin:dialog|message", { title: "Vantrel", message, kind: "error", okLabel: "Dismiss" });
}

// A text with its phrases drawn highlighted (not links).
function Highlighted({ text, phrases }: { text: string; phrases: string[] }): ReactNode {
  if (phrases.length === 0) return text;
  const escaped = phrases.map((p) => p.replace(/[.*+?^${}()|[\]\\]/g, "\\$&"));
  const parts = text.split(new RegExp(`\\b(${escaped.join("|")})\\b`));
  return parts.map((part, i) =>
    i % 2 === 1 ? (
      <span key={i} className="hl">
        {part}
      </span>
    ) : (
      <Fragment key={i}>{part}</Fragment>
    ),
  );
}

// Each picture of the resource folder by its file name.
async function resolvePictures(): Promise<Record<string, string>> {
  const entries = await Promise.all(RESOURCE_PICTURES.map(async (name) => [name, assetUrl(await resourcePath(name))] as const));
  return Object.fromEntries(entries);
}

export function OnboardingPage(): ReactNode {
  const resumed = localStorage.getItem(ON_PERMISSIONS_STEP) === "true";
  const [started, setStarted] = useState(resumed);
  const [screen, setScreen] = useState<Screen>(resumed ? "permissions" : "title");
  const [pictures, setPictures] = useState<Record<string, string> | null>(null);
  const [deviceName, setDeviceName] = useState(UNNAMED_DEVICE);
  const completed = useRef(false);

  // Held for the key handler, which is installed once.
  const state = useRef({ started, screen });
  state.current = { started, screen };
  const keyHandlers = useRef<((e: KeyboardEvent) => boolean)[]>([]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.repeat) return;
      if (e.key === "Tab" && state.current.started) {
        e.preventDefault();
        return;
      }
      for (const handler of [...keyHandlers.current]) if (handler(e)) return;
    };
    const noMenu = (e: Event) => e.preventDefault();
    window.addEventListener("keydown", onKey);
    window.addEventListener("contextmenu", noMenu);
    return () => {
      window.removeEventListener("keydown", onKey);
      window.removeEventListener("contextmenu", noMenu);
    };
  }, []);

  useEffect(() => {
    let live = true;
    resolvePictures().then(
      (map) => live && setPictures(map),
      (failure: unknown) => reportFailures("resource pictures", Promise.reject(failure)),
    );
    return () => {
      live = false;
    };
  }, [started]);

  useEffect(() => {
    if (!started) return;
    let live = true;
    commands.getDeviceRetailName().then(
      (name) => live && typeof name === "string" && name !== "" && setDeviceName(name),
      () => {},
    );
    return () => {
      live = false;
    };
  }, [started]);

  const useKeys = (handler: (e: KeyboardEvent) => boolean) => {
    useEffect(() => {
      keyHandlers.current.push(handler);
      return () => {
        keyHandlers.current = keyHandlers.current.filter((h) => h !== handler);
      };
    });
  };

  const go = useCallback((next: Screen) => setScreen(next), []);
  const toStart = useCallback(() => {
    setStarted(false);
    setScreen("title");
  }, []);

  const complete = useCallback(() => {
    commands.completeOnboarding().then(
      (done) => {
        completed.current = done === true;
        if (completed.current) window.close();
      },
      () => {
        completed.current = false;
      },
    );
  }, []);

  if (!started) {
    return (
      <StartScreen
        pictures={pictures}
        useKeys={useKeys}
        onStarted={() => {
          setStarted(true);
          setScreen("title");
        }}
      />
    );
  }
  if (screen === "title") {
    return <TitleMenu pictures={pictures} useKeys={useKeys} onStart={toStart} onGetStarted={() => go("welcome")} />;
  }
  const at = SEQUENCE.indexOf(screen);
  const forward = () => go(SEQUENCE[at + 1]);
  const back = () => go(at === 0 ? "title" : SEQUENCE[at - 1]);
  return (
    <div className="sequence" data-drag-region>
      {screen === "permissions" ? (
        <Permissions pictures={pictures} useKeys={useKeys} onForward={forward} onBack={back} onStart={toStart} />
      ) : screen === "browser" ? (
        <Browser pictures={pictures} useKeys={useKeys} onForward={forward} onBack={back} onStart={toStart} />
      ) : screen === "final" ? (
        <Final useKeys={useKeys} onComplete={() => !completed.current && complete()} onClick={complete} />
      ) : (
        <TourScreen
          screen={screen}
          pictures={pictures}
          deviceName={deviceName}
          useKeys={useKeys}
          onForward={forward}
          onBack={back}
          onStart={toStart}
        />
      )}
    </div>
  );
}

type UseKeys = (handler: (e: KeyboardEvent) => boolean) => void;

function StartScreen(props: { pictures: Record<string, string> | null; useKeys: UseKeys; onStarted: () => void }): ReactNode {
  const [phase, setPhase] = useState<"idle" | "loading" | "flash">("idle");
  const pressed = useRef(false);
  const { onStarted } = props;

  useEffect(() => {
    const wake = () => {
      play("t20.mp3", 0);
      play("imc.mp3", 0);
    };
    wake();
    window.addEventListener("focus", wake);
    return () => window.removeEventListener("focus", wake);
  }, []);

  const timers = useRef<number[]>([]);
  useEffect(() => () => timers.current.forEach((t) => clearTimeout(t)), []);

  props.useKeys((e) => {
    if (e.key !== "Enter" && e.key !== " ") return false;
    if (pressed.current) return true;
    pressed.current = true;
    play("t20.mp3", 1.3);
    setPhase("loading");
    timers.current.push(
      window.setTimeout(() => {
        play("imc.mp3", 0.8);
        setPhase("flash");
        timers.current.push(window.setTimeout(onStarted, 600));
      }, 475),
    );
    return true;
  });

  // Nothing is drawn until the background picture is known.
  if (!props.pictures) return <div className="start" data-drag-region />;
  return (
    <div className={`start shown ${phase}`} data-drag-region>
      <img className="start-background" src={props.pictures["694l.avif"]} alt="" />
      <div className="start-group">
        <img className="start-logo" src={props.pictures["icon2.webp"]} alt="" />
        <h1 className="start-title">Vantrel</h1>
        <div className="start-underline" />
        <div className="start-version">VER. 0.9</div>
        {phase === "idle" ? <div className="start-prompt">Press Enter to continue</div> : <div className="start-loading" />}
      </div>
      {phase === "flash" && <div className="start-flash" />}
    </div>
  );
}

function TitleMenu(props: {
  pictures: Record<string, string> | null;
  useKeys: UseKeys;
  onStart: () => void;
  onGetStarted: () => void;
}): ReactNode {
  const [selected, setSelected] = useState(0);
  const [statement, setStatement] = useState(false);
  const tick = useRef<HTMLAudioElement | null>(null);
  const smokeHost = useRef<HTMLDivElement | null>(null);
  const [smoke, setSmoke] = useState<"on" | "fading" | "gone">("on");

  useEffect(() => {
    const reset = window.setTimeout(() => setSelected(0), MENU_RESET_MS);
    return () => clearTimeout(reset);
  }, []);

  // The smoke fades out over 5 s after 53 s and then stops for good.
  useEffect(() => {
    const stop = smokeHost.current ? startSmoke(smokeHost.current) : () => {};
    const fade = window.setTimeout(() => setSmoke("fading"), SMOKE_FADE_AFTER_MS);
    const end = window.setTimeout(() => {
      stop();
      setSmoke("gone");
    }, SMOKE_FADE_AFTER_MS + 5000);
    return () => {
      clearTimeout(fade);
      clearTimeout(end);
      stop();
    };
  }, []);

  const select = (i: number) => {
    setSelected(i);
    const audio = tick.current;
    if (audio) {
      audio.currentTime = 0;
      void audio.play?.()?.catch?.(() => {});
    }
  };

  const run = (i: number) => {
    switch (MENU[i]) {
      case "GET STARTED":
        play("t4.mp3", 0.25);
        props.onGetStarted();
        break;
      case "USER MANUAL":
        openLink(MANUAL_URL);
        break;
      case "PRIVACY POLICY":
        openLink(`${SITE_URL}/privacy`);
        break;
      case "THE STORY SO FAR":
        setStatement(true);
        break;
      case "QUIT":
        reportFailures("quit_from_onboarding", commands.quitFromOnboarding());
        break;
    }
  };

  props.useKeys((e) => {
    if (statement) {
      if (e.key === "Enter" || e.key === "Escape") setStatement(false);
      return true;
    }
    if (e.key === "ArrowDown") select((selected + 1) % MENU.length);
    else if (e.key === "ArrowUp") select((selected + MENU.length - 1) % MENU.length);
    else if (e.key === "Enter") run(selected);
    else if (e.key === "Escape") props.onStart();
    else return false;
    return true;
  });

  const p = props.pictures ?? {};
  return (
    <div className="title-menu">
      {!statement && <div className="title-drag" data-drag-region />}
      <div className="title-glow" />
      <div ref={smokeHost} className={`smoke ${smoke}`} />
      {p["mch.avif"] && <img className="title-cover" src={p["mch.avif"]} alt="" />}
      <div className="title-name">
        {p["icon2.webp"] && <img src={p["icon2.webp"]} alt="" />}
        <span>VANTREL</span>
        <span className="title-version">Ver. 0.9</span>
      </div>
      <h1 className="title-heading">
        The Productivity Engine
        <br />
        for Linux
      </h1>
      <ul className="title-entries">
        {MENU.map((entry, i) => (
          <li
            key={entry}
            className={`entry entry-${i}${i === selected ? " selected" : ""}`}
            onMouseEnter={() => i !== selected && select(i)}
            onClick={() => run(i)}
          >
            {i === selected && p["point.webp"] && <img className="pointer" src={p["point.webp"]} alt="" />}
            {entry}
          </li>
        ))}
      </ul>
      <div className="title-terms">
        By proceeding you agree to Vantrel's{" "}
        <span className="terms-link" onClick={() => openLink(`${SITE_URL}/terms`)}>
          Terms and Conditions
        </span>
      </div>
      {p["t20.mp3"] && <audio ref={tick} src={p["t20.mp3"]} />}
      {statement && (
        <div className="statement-backdrop" onClick={() => setStatement(false)}>
          <div className="statement" onClick={(e) => e.stopPropagation()}>
            <p>Vantrel puts everything on your computer one keystroke away: files, applications, the web and your own commands.</p>
            <p>
              It is built to be fast first, with its own search index, so that finding something never takes longer than thinking of it.
            </p>
            <p>
              It keeps what it learns about your files on your computer, and it grows with you: start with one or two things and learn as
              you go.
            </p>
          </div>
        </div>
      )}
    </div>
  );
}

// Forward, back and back-to-start keys of the screens from welcome to browser.
function useMoves(useKeys: UseKeys, moves: { onForward: () => void; onBack: () => void; onStart: () => void }): void {
  useKeys((e) => {
    if (e.key === "Enter" || e.key === "ArrowRight") moves.onForward();
    else if (e.key === "Escape" || e.key === "ArrowLeft") (e.metaKey ? moves.onStart : moves.onBack)();
    else return false;
    return true;
  });
}

type Moves = {
  pictures: Record<string, string> | null;
  useKeys: UseKeys;
  onForward: () => void;
  onBack: () => void;
  onStart: () => void;
};

function TourScreen(props: { screen: Screen; deviceName: string } & Moves): ReactNode {
  useMoves(props.useKeys, props);
  const tour = TOUR[props.screen]!;
  const heading = props.screen === "welcome" ? welcomeHeading(props.deviceName) : tour.heading;
  return (
    <div className={`tour tour-${props.screen}`}>
      <div className="tour-pictures">
        {tour.pictures.map((name, i) => (
          <img key={name} className={`tour-picture picture-${i}`} src={props.pictures?.[name]} alt="" />
        ))}
      </div>
      <div className="tour-text">
        <h2>{heading}</h2>
        <p>
          <Highlighted text={tour.text} phrases={tour.highlighted} />
        </p>
      </div>
      <NavBar screen={props.screen} pictures={props.pictures} onForward={props.onForward} onBack={props.onBack} />
    </div>
  );
}

function Permissions(props: Moves): ReactNode {
  const [report, setReport] = useState<Report>(NO_REPORT);
  const [appleId, setAppleId] = useState(false);
  const contactsAsked = useRef(false);
  const checking = useRef(false);

  useEffect(() => {
    localStorage.setItem(ON_PERMISSIONS_STEP, "true");
    let live = true;
    commands.getAppleIdSignedInStatus().then(
      (signedIn) => live && setAppleId(signedIn === true),
      () => {},
    );
    let inFlight = false;
    let timer: number | undefined;
    const poll = () => {
      if (inFlight) return;
      inFlight = true;
      commands
        .getMacosPermissionsStatusWithOmit({ omit: OMIT })
        .then(
          (r) => live && setReport({ ...NO_REPORT, ...pick(r) }),
          () => {},
        )
        .finally(() => {
          inFlight = false;
        });
    };
    const resume = () => {
      if (!live || timer !== undefined) return;
      poll();
      timer = window.setInterval(poll, POLL_MS);
    };
    const pause = () => {
      clearInterval(timer);
      timer = undefined;
    };
    const onVisibility = () => (document.hidden ? pause() : resume());
    const start = window.setTimeout(resume, 55);
    window.addEventListener("focus", resume);
    window.addEventListener("blur", pause);
    document.addEventListener("visibilitychange", onVisibility);
    return () => {
      live = false;
      clearTimeout(start);
      pause();
      window.removeEventListener("focus", resume);
      window.removeEventListener("blur", pause);
      document.removeEventListener("visibilitychange", onVisibility);
    };
  }, []);

  // The check before leaving forward; a failed request keeps the screen.
  const forward = () => {
    if (checking.current) return;
    checking.current = true;
    commands
      .getMacosPermissionsStatusWithOmit({ omit: OMIT })
      .then(
        (r) => {
          if (!r.accessibility) return void reportFailures("dialog", showError(ACCESSIBILITY_DIALOG));
          if (!r.full_disk_access) return void reportFailures("dialog", showError(FULL_DISK_DIALOG));
          props.onForward();
        },
        () => {},
      )
      .finally(() => {
        checking.current = false;
      });
  };
  useMoves(props.useKeys, { ...props, onForward: forward });

  const enable = (tile: (typeof TILES)[number]) => {
    if (report[tile.lamp]) return;
    if (tile.request === "contacts") {
      if (contactsAsked.current) return;
      contactsAsked.current = true;
      reportFailures("request_contacts_permission", commands.requestContactsPermission());
      return;
    }
    if (tile.request === "5" && !appleId) return;
    commands.requestMacosPermission({ macPermission: tile.request }).catch(() => {});
  };

  return (
    <div className="permissions">
      <h2>Permissions</h2>
      <p className="permissions-line">Special permissions are required for Vantrel to function properly.</p>
      <div className="tiles">
        {TILES.map((tile) => (
          <div key={tile.title} className="tile" data-tile={tile.title}>
            <span className={`lamp${report[tile.lamp] ? " on" : ""}`} />
            <h3>{tile.title}</h3>
            <p>
              <Highlighted text={tile.text} phrases={tile.highlighted} />
            </p>
            <button className={report[tile.lamp] ? "enabled" : ""} onClick={() => enable(tile)}>
              {report[tile.lamp] ? "Enabled" : "Enable"}
            </button>
          </div>
        ))}
      </div>
      <NavBar screen="permissions" pictures={props.pictures} onForward={forward} onBack={props.onBack} />
    </div>
  );
}

function pick(r: unknown): Partial<Report> {
  const out: Partial<Report> = {};
  if (typeof r !== "object" || r === null) return out;
  for (const key of Object.keys(NO_REPORT) as PermissionKey[]) out[key] = (r as Record<string, unknown>)[key] === true;
  return out;
}

function Browser(props: Moves): ReactNode {
  const [connected, setConnected] = useState<Record<string, boolean>>({});
  useEffect(() => {
    localStorage.removeItem(ON_PERMISSIONS_STEP);
    if (localStorage.getItem(INDEXING_STARTED) !== "true") {
      localStorage.setItem(INDEXING_STARTED, "true");
      reportFailures("begin_indexing_while_onboarding", commands.beginIndexingWhileOnboarding());
    }
  }, []);
  useMoves(props.useKeys, props);
  const probe = (browser: string) => {
    commands.getBrowserControlPermissionStatus({ browser }).then(
      () => setConnected((c) => ({ ...c, [browser]: true })),
      () => {},
    );
  };
  return (
    <div className="browser">
      <h2>Connect your browser</h2>
      <p>
        <Highlighted
          text="Vantrel is even more powerful when connected to your browser to access bookmarks and use Superlinks. Note that the browser may open to confirm Vantrel has permission to access it."
          phrases={["bookmarks", "Superlinks"]}
        />
      </p>
      {props.pictures?.["hfvx.avif"] && <img className="browser-picture" src={props.pictures["hfvx.avif"]} alt="" />}
      <div className="browser-buttons">
        {BROWSERS.map((b) => (
          <button
            key={b.id}
            className={`browser-button${connected[b.id] ? " connected" : ""}`}
            data-browser={b.id}
            onClick={() => probe(b.id)}
          >
            <span className="lamp" />
            {b.name}
          </button>
        ))}
      </div>
      <NavBar screen="browser" pictures={props.pictures} onForward={props.onForward} onBack={props.onBack} />
    </div>
  );
}

// The key caps of a modifier of the launcher's key: its sign and its name.
const MODIFIER_CAPS: Record<string, [string, string]> = {
  alt: ["⌥", "alt"],
  option: ["⌥", "alt"],
  ctrl: ["⌃", "ctrl"],
  control: ["⌃", "ctrl"],
  shift: ["⇧", "shift"],
  cmd: ["❖", "super"],
  command: ["❖", "super"],
  meta: ["❖", "super"],
};

// The parts of a combo accelerator ("alt+space"): its modifiers without
// sides, and its key.
function accelParts(accel: string): { modifiers: string[]; key: string } {
  const parts = accel
    .toLowerCase()
    .split("+")
    .map((p) => p.trim().replace(/^[lr]_/, ""))
    .filter((p) => p !== "");
  const modifiers = parts.filter((p) => p in MODIFIER_CAPS);
  const key = parts.filter((p) => !(p in MODIFIER_CAPS)).pop() ?? "";
  return { modifiers, key };
}

// Whether a key press is the accelerator: its modifiers held, and its key.
export function pressesAccel(e: KeyboardEvent, accel: string): boolean {
  const { modifiers, key } = accelParts(accel);
  if (key === "") return false;
  const held = (m: string) => {
    const name = MODIFIER_CAPS[m][1];
    return name === "alt" ? e.altKey : name === "ctrl" ? e.ctrlKey : name === "shift" ? e.shiftKey : e.metaKey;
  };
  if (!modifiers.every(held)) return false;
  if (key === "space") return e.code === "Space" || e.key === " ";
  return e.key.toLowerCase() === key;
}

function Final(props: { useKeys: UseKeys; onComplete: () => void; onClick: () => void }): ReactNode {
  const [overlay, setOverlay] = useState(true);
  // The launcher's key as the back end has it, and whether another program
  // holds it; the default until it answers.
  const [launcherKey, setLauncherKey] = useState<commands.LauncherKey | null>(null);
  useEffect(() => {
    localStorage.removeItem(ON_PERMISSIONS_STEP);
    localStorage.removeItem(INDEXING_STARTED);
    const t = window.setTimeout(() => setOverlay(false), 1300);
    return () => clearTimeout(t);
  }, []);
  useEffect(() => {
    let live = true;
    reportFailures(
      "check_launcher_shortcut",
      commands.checkLauncherShortcut().then((key) => live && setLauncherKey(key)),
    );
    return () => {
      live = false;
    };
  }, []);
  const accel = launcherKey?.accel ?? "alt+space";
  props.useKeys((e) => {
    if (pressesAccel(e, accel)) {
      props.onComplete();
      return true;
    }
    return e.key === "Escape" || e.key === "ArrowLeft";
  });
  const takeProposal = (proposal: string) => {
    reportFailures(
      "set_launcher_shortcut",
      commands.setLauncherShortcut({ accel: proposal }).then((reply) => {
        if ("accel" in reply) setLauncherKey(reply);
      }),
    );
  };
  const { modifiers, key } = accelParts(accel);
  const taken = launcherKey !== null && !launcherKey.free;
  return (
    <div className="final">
      {overlay && <div className="final-overlay" />}
      <div className="engine" onClick={props.onClick}>
        <span>VANTREL</span>
        <span>START</span>
        <span className="engine-line" />
        <span>STOP</span>
      </div>
      <div className="keycaps" data-accel={accel}>
        {modifiers.map((m) => (
          <span key={m} className="keycap">
            {MODIFIER_CAPS[m][0]}
            <small>{MODIFIER_CAPS[m][1]}</small>
          </span>
        ))}
        {key !== "" && <span className="keycap wide">{key}</span>}
      </div>
      {taken && (
        <div className="key-notice" role="alert">
          <p>
            {launcherKey.accel === ""
              ? "No key is set to open Vantrel."
              : `${launcherKey.label} is taken by another program, such as the window manager: it cannot open Vantrel.`}
          </p>
          {launcherKey.proposal !== null ? (
            <button type="button" className="key-proposal" autoFocus onClick={() => takeProposal(launcherKey.proposal as string)}>
              Use {launcherKey.proposalLabel}
            </button>
          ) : (
            <p>Choose a key in Settings › Shortcuts once setup is complete.</p>
          )}
        </div>
      )}
      <p className="final-hint">Press the keyboard shortcut or push the Start Engine button to complete setup.</p>
    </div>
  );
}

function NavBar(props: { screen: Screen; pictures: Record<string, string> | null; onForward: () => void; onBack: () => void }): ReactNode {
  const chevron = props.pictures?.["chevron.webp"];
  return (
    <nav className="nav">
      <button className="nav-back" onClick={props.onBack}>
        {chevron && <img src={chevron} alt="back" />}
      </button>
      {DOTS.map((s) => (
        <span key={s} className={`dot${s === props.screen ? " current" : ""}`} />
      ))}
      <button className="nav-forward" onClick={props.onForward}>
        {chevron && <img src={chevron} alt="forward" />}
      </button>
    </nav>
  );
}

export function startOnboardingPage(): { root: Root; stop: () => void } {
  localStorage.setItem(INDEXING_STARTED, "false");
  const stop = enableDragRegions(document);
  return { root: mountPage(OnboardingPage), stop };
}
