// Files of the disk as the pages reach them: the resource folder beside the
// program, and the asset scheme through which a page loads a file's bytes.
import { convertFileSrc } from "@vantrel/shell/core";
import { join, resourceDir } from "@vantrel/shell/path";

// The full path of a file in the resource folder ("sounds", "a.mp3").
export async function resourcePath(...names: string[]): Promise<string> {
  return join(await resourceDir(), ...names);
}

// The address under which a page loads a file of the disk (an image source,
// an audio element); the asset scope decides whether it is served.
export function assetUrl(filePath: string): string {
  return convertFileSrc(filePath);
}
