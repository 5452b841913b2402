import "./launcher.css";
import "./views.css";
import "./notes.css";
import { startLauncherPage } from "./launcher";

startLauncherPage();
