import "./launcher.css";
import "./views.css";
import { startLauncherPage } from "./launcher";

startLauncherPage();
