// The dictionary view under the search field: asks the back end for the
// definition of the word the field names, lays it out as an entry whose
// words look themselves up when clicked, and speaks the word on request.
import { useEffect, useState, useSyncExternalStore } from "react";
import { defineWord, demonstrateWord } from "../contract/commands";
import { reportFailures } from "../page/page";
import { isNotFound, layOutEntry, lookupWordOf, type Definition } from "./dictionary";
import type { LauncherSearch } from "./search";
import { SEARCH_FIELD_ID } from "./search_view";
import { text } from "./rows";
import "./dictionary.css";

export const REFOCUS_MS = 600;

interface Lookup {
  word: string;
  definition: Definition | null;
  loading: boolean;
  error: boolean;
}

function ClickableWords({ line, lookUp }: { line: string; lookUp: (word: string) => void }) {
  return (
    <>
      {line.split(" ").map((word, i) => (
        <span key={i} className="dictionary-word" onClick={() => lookUp(lookupWordOf(word))}>
          {word}{" "}
        </span>
      ))}
    </>
  );
}

export function DictionaryView({ search }: { search: LauncherSearch }) {
  const store = search.store;
  const { dictionaryWord, query, settings } = useSyncExternalStore(store.subscribe, store.get);
  const prefix = text(settings?.dictionaryPrefix);
  const [lookup, setLookup] = useState<Lookup>({ word: "", definition: null, loading: false, error: false });

  useEffect(() => {
    let shown = true;
    const word = dictionaryWord;
    setLookup({ word, definition: null, loading: true, error: false });
    defineWord({ word }).then(
      (reply) => {
        if (!shown) return;
        if (reply !== null && typeof reply === "object" && reply.error) {
          if (reply.message === "No definition found") setLookup({ word, definition: reply, loading: false, error: false });
          else setLookup({ word, definition: null, loading: false, error: true });
        } else {
          setLookup({ word, definition: reply, loading: false, error: false });
        }
      },
      () => {
        if (shown) setLookup({ word, definition: null, loading: false, error: true });
      },
    );
    return () => {
      shown = false;
    };
  }, [dictionaryWord]);

  // A word of the entry: the field names it, and the view looks it up.
  const lookUp = (word: string) => store.update({ query: prefix + word, dictionaryWord: word });

  if (lookup.loading) return <div className="dictionary-view dictionary-loading">{`Looking up ${lookup.word} ...`}</div>;
  if (lookup.error) return <div className="dictionary-view dictionary-error">{`Could not look up "${lookup.word}"`}</div>;
  if (isNotFound(lookup.definition)) {
    return (
      <div className="dictionary-view dictionary-not-found">
        <h2>{`Could not find "${lookup.word}"`}</h2>
        <p>Check your spelling and try again</p>
      </div>
    );
  }
  if (typeof lookup.definition !== "string" || query === "") return null;

  const entry = layOutEntry(lookup.definition, query, lookup.word, prefix);
  const speak = () => {
    let word = entry.word.trim();
    if (prefix !== "" && word.startsWith(prefix)) word = word.slice(prefix.length);
    reportFailures("demonstrate_word", demonstrateWord({ word }));
    setTimeout(() => document.getElementById(SEARCH_FIELD_ID)?.focus(), REFOCUS_MS);
  };
  return (
    <div className="dictionary-view">
      <div className="dictionary-head">
        <span className="dictionary-heading">
          {entry.heading}
          {entry.partOfSpeech !== "" && <span className="dictionary-pos">{`| ${entry.partOfSpeech}`}</span>}
        </span>
        {entry.origin !== "" && <span className="dictionary-origin">{entry.origin}</span>}
        <button type="button" className="dictionary-speak" aria-label="Speak" onClick={speak}>
          🔊
        </button>
      </div>
      {entry.boxes.map((line, i) => (
        <div key={i} className="dictionary-box">
          <ClickableWords line={line} lookUp={lookUp} />
        </div>
      ))}
    </div>
  );
}
