// The title menu's smoke: soft grey planes drifting on a wind with a little
// turbulence, lit by one directional and one ambient light. Without WebGL
// the page runs without it.
import {
  AmbientLight,
  CanvasTexture,
  Color,
  DirectionalLight,
  DoubleSide,
  Mesh,
  MeshLambertMaterial,
  PerspectiveCamera,
  PlaneGeometry,
  Scene,
  Vector3,
  WebGLRenderer,
} from "three";

export const SMOKE = {
  color: 0x666666,
  // Puffs in the cloud: the density is taken as the count per 100 px of the
  // host's width, at least one.
  density: 35,
  windDirection: new Vector3(1, 0, 0),
  windStrength: new Vector3(6, 0.01, 0.01),
  turbulence: true,
  fov: 60,
  distance: 500,
  far: 6000,
};

// A soft round puff, drawn once.
function puffTexture(): CanvasTexture | null {
  const canvas = document.createElement("canvas");
  canvas.width = canvas.height = 128;
  const g = canvas.getContext("2d");
  if (!g) return null;
  const gradient = g.createRadialGradient(64, 64, 0, 64, 64, 64);
  gradient.addColorStop(0, "rgba(255,255,255,0.5)");
  gradient.addColorStop(1, "rgba(255,255,255,0)");
  g.fillStyle = gradient;
  g.fillRect(0, 0, 128, 128);
  return new CanvasTexture(canvas);
}

// Starts the smoke in `host`; returns what stops it. Nothing starts when the
// web view has no WebGL.
export function startSmoke(host: HTMLElement): () => void {
  let renderer: WebGLRenderer;
  try {
    renderer = new WebGLRenderer({ alpha: false, antialias: false });
  } catch {
    return () => {};
  }
  const width = host.clientWidth || 600;
  const height = host.clientHeight || 600;
  renderer.setSize(width, height);
  renderer.shadowMap.enabled = true;
  host.appendChild(renderer.domElement);

  const scene = new Scene();
  scene.background = new Color(0x000000);
  const camera = new PerspectiveCamera(SMOKE.fov, width / height, 1, SMOKE.far);
  camera.position.z = SMOKE.distance;
  const sun = new DirectionalLight(0xffffff, 1);
  sun.position.set(-1, 0, 1);
  sun.castShadow = true;
  scene.add(sun, new AmbientLight(0xffffff, 1));

  const texture = puffTexture();
  const material = new MeshLambertMaterial({ color: SMOKE.color, map: texture, transparent: true, depthWrite: false, side: DoubleSide });
  const geometry = new PlaneGeometry(300, 300);
  const puffs: Mesh[] = [];
  const count = Math.max(1, Math.round((SMOKE.density * width) / 100));
  for (let i = 0; i < count; i++) {
    const puff = new Mesh(geometry, material);
    puff.position.set(Math.random() * width - width / 2, Math.random() * height - height / 2, Math.random() * 400 - 200);
    puff.rotation.z = Math.random() * Math.PI * 2;
    puff.castShadow = puff.receiveShadow = true;
    scene.add(puff);
    puffs.push(puff);
  }

  const wind = SMOKE.windDirection.clone().multiply(SMOKE.windStrength);
  let frame = 0;
  let last = performance.now();
  const step = (now: number) => {
    const dt = Math.min(0.1, (now - last) / 1000);
    last = now;
    for (const puff of puffs) {
      puff.position.addScaledVector(wind, dt * 10);
      if (SMOKE.turbulence) {
        puff.position.y += Math.sin(now / 1000 + puff.id) * dt * 4;
        puff.rotation.z += dt * 0.1;
      }
      if (puff.position.x > width / 2 + 150) puff.position.x = -width / 2 - 150;
    }
    renderer.render(scene, camera);
    frame = requestAnimationFrame(step);
  };
  frame = requestAnimationFrame(step);

  return () => {
    cancelAnimationFrame(frame);
    geometry.dispose();
    material.dispose();
    texture?.dispose();
    renderer.dispose();
    renderer.domElement.remove();
  };
}
