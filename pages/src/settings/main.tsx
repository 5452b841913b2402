import "./settings.css";
import { startSettingsPage } from "./settings";

startSettingsPage();
