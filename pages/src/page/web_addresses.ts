// Outside web addresses the build sets (cmake/WebAddresses.cmake; the page
// build passes them in as one constant).
declare const __VANTREL_WEB_ADDRESSES__: {
  // Engine name → search page ("google" is also the one of an unknown engine).
  searchPages: Record<string, string>;
  // The user manual.
  manual: string;
  // The manual page the superlink form's format hint opens.
  superlinkManual: string;
};

export const SEARCH_PAGES: ReadonlyMap<string, string> = new Map(Object.entries(__VANTREL_WEB_ADDRESSES__.searchPages));
export const MANUAL_URL: string = __VANTREL_WEB_ADDRESSES__.manual;
export const SUPERLINK_MANUAL_URL: string = __VANTREL_WEB_ADDRESSES__.superlinkManual;
