// The camera view: the live picture of the camera, mirrored left to right,
// over the texts that stay when the camera does not open. Leaving the view
// stops every track of the camera.
import { useEffect, useRef } from "react";
import type { LauncherSearch } from "./search";

export const CAMERA_HEIGHT = 435;
const CAMERA_RADIUS = 18;

const stopTracks = (stream: MediaStream) => stream.getTracks().forEach((track) => track.stop());

export function CameraView({ search }: { search: LauncherSearch }) {
  const picture = useRef<HTMLVideoElement>(null);

  useEffect(() => {
    let stream: MediaStream | null = null;
    let left = false;
    const devices = navigator.mediaDevices;
    if (devices?.getUserMedia) {
      devices.getUserMedia({ video: true, audio: false }).then(
        (opened) => {
          if (left) {
            stopTracks(opened);
            return;
          }
          stream = opened;
          if (picture.current) picture.current.srcObject = opened;
        },
        // A refusal leaves the texts behind the picture in view.
        () => {},
      );
    }
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") search.reset();
    };
    window.addEventListener("keydown", onKey);
    return () => {
      left = true;
      window.removeEventListener("keydown", onKey);
      if (stream) stopTracks(stream);
    };
  }, [search]);

  return (
    <div className="camera-view" style={{ height: CAMERA_HEIGHT, borderRadius: CAMERA_RADIUS }}>
      <div className="camera-texts">
        <p>Opening Camera...</p>
        <p>If the camera does not open, please check Vantrel's Camera permissions in your System Settings and restart the app</p>
      </div>
      <video ref={picture} className="camera-picture" autoPlay playsInline muted style={{ transform: "scaleX(-1)" }} />
      <button type="button" className="camera-back" aria-label="Back" onClick={() => search.reset()}>
        ←
      </button>
    </div>
  );
}
