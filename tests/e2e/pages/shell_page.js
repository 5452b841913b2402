// The end-to-end page: exposes the shell module to the WebDriver scripts.
import * as shell from "./shell/index.js";

window.shellTest = shell;
document.getElementById("root").textContent = "ready";
