// The icon of a built-in entry: the image of the resource folder that its
// `icon` names, loaded through the asset scheme.
import { useEffect, useState } from "react";
import { assetUrl, resourcePath } from "../page/paths";

// Icon name -> its address, once resolved.
const addresses = new Map<string, string>();

// Forgets every resolved address (the page tests start each file afresh).
export function forgetBuiltinIcons(): void {
  addresses.clear();
}

export function BuiltinIcon({ icon }: { icon: string }) {
  const [address, setAddress] = useState(() => addresses.get(icon) ?? "");
  useEffect(() => {
    const known = addresses.get(icon);
    if (known) {
      setAddress(known);
      return;
    }
    let current = true;
    resourcePath(icon).then(
      (path) => {
        const url = assetUrl(path);
        addresses.set(icon, url);
        if (current) setAddress(url);
      },
      () => {},
    );
    return () => {
      current = false;
    };
  }, [icon]);
  return address ? <img className="row-icon" alt="" src={address} /> : <span className="row-mark" aria-hidden="true" />;
}
