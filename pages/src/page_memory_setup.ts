// Run before each page test file of the shared module cache: the pages'
// modules remember some answers for the page's life, and a file must not see
// what an earlier file's page resolved (another resource folder, say).
import { beforeEach } from "vitest";
import { forgetBuiltinIcons } from "./launcher/builtin_icon";
import { forgetRowPictures } from "./launcher/row_icon";

beforeEach(() => {
  forgetRowPictures();
  forgetBuiltinIcons();
});
