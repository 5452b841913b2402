import "./settings.css";
import { mountPage } from "../page/page";

// The page's views come with the features they show; until then the root
// stays empty.
mountPage(() => null);
