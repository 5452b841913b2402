import "./launcher.css";
import { startLauncherPage } from "./launcher";

startLauncherPage();
