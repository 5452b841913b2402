import "./onboarding.css";
import { startOnboardingPage } from "./onboarding";

startOnboardingPage();
