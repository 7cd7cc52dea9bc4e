// The light's shadow map, sized for the drawing it serves. Its texels are held by the
// renderer: in the machine's own memory on a software renderer (32 MB at 4096² and 16
// bits), in the graphics card's otherwise. The pile's panel needs far fewer: at one
// device pixel a texel or finer the shadows look the same, and their blur is kept the
// same width on the paper whatever the map's side.

/** Half the side of the light's view, in world units: the shadows the pile casts fall inside it. */
export const shadowReach = 7;

/** The side the shadows were drawn at, and their blur there in texels: the look to keep. */
const fullSide = 4096;
const fullBlur = 7;

/** The smallest map made: a panel a few hundred pixels tall. */
const leastSide = 1024;

/**
 * The map's side for a drawing of `pixelsPerUnit` device pixels per world unit at the
 * pile: the smallest power of two with a texel for each pixel across the light's view,
 * no larger than the full side or the renderer's largest texture.
 */
export function shadowMapSide(pixelsPerUnit: number, largestTexture: number): number {
  const wanted = Math.max(1, 2 * shadowReach * pixelsPerUnit);
  let side = leastSide;
  while (side < wanted && side < fullSide) side *= 2;
  return Math.min(side, largestTexture);
}

/** The blur in texels that keeps the shadows' softness on the paper at a map of `side`. */
export function shadowBlur(side: number): number {
  return (fullBlur * side) / fullSide;
}
