import "./notification.css";
import { startToastPage } from "./toast";

startToastPage();
