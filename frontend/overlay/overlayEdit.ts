// Edit mode's arithmetic: moving with snapping, the scale drag, "−"/"+" and the map wheel.
import type { OverlayWidgetLayout } from './overlayConfig';

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));
const round2 = (v: number) => Math.round(v * 100) / 100;

export interface SnapGuides {
  vertical: 50 | 1.6 | 98.4 | null;
  horizontal: 50 | null;
}

/** A move drag: the layout's new place (anchor "custom") and the guides to show. */
export function dragMove(
  start: { xPct: number; yPct: number },
  layout: OverlayWidgetLayout,
  dxPx: number,
  dyPx: number,
  viewport: { width: number; height: number }
): { xPct: number; yPct: number; guides: SnapGuides } {
  const spanX = Math.max(320, viewport.width);
  const spanY = Math.max(240, viewport.height);
  const wPct = Math.min(85, ((layout.widthPx * layout.scalePct) / 100 / spanX) * 100);
  const hPct = Math.min(85, ((layout.heightPx * layout.scalePct) / 100 / spanY) * 100);
  let x = clamp(start.xPct + (dxPx / spanX) * 100, 0.2, 99.5 - wPct);
  let y = clamp(start.yPct + (dyPx / spanY) * 100, 0.2, 99.5 - hPct);
  const guides: SnapGuides = { vertical: null, horizontal: null };
  const centreX = (100 - wPct) / 2;
  const rightX = 100 - wPct - 1.6;
  if (Math.abs(x - centreX) <= 0.8) {
    x = centreX;
    guides.vertical = 50;
  } else if (Math.abs(x - 1.6) <= 0.6) {
    x = 1.6;
    guides.vertical = 1.6;
  } else if (Math.abs(x - rightX) <= 0.6) {
    x = rightX;
    guides.vertical = 98.4;
  }
  const centreY = (100 - hPct) / 2;
  if (Math.abs(y - centreY) <= 0.8) {
    y = centreY;
    guides.horizontal = 50;
  }
  return { xPct: round2(x), yPct: round2(y), guides };
}

/** A scale drag: right and down grow the widget. */
export function dragScale(startScalePct: number, dxPx: number, dyPx: number): number {
  return Math.round(clamp(startScalePct + (dxPx + 0.6 * dyPx) * 0.35, 55, 175));
}

export function stepScale(scalePct: number, step: -5 | 5): number {
  return clamp(scalePct + step, 55, 175);
}

/**
 * Wheel zoom of a map span: up zooms in by 1.22, down out, kept within the view's limits; a
 * sideways-only wheel (deltaY 0) keeps the span.
 */
export function wheelSpan(kind: 'minimap' | 'bigmap', spanM: number, deltaY: number): number {
  if (deltaY === 0) return spanM;
  const next = deltaY < 0 ? spanM / 1.22 : spanM * 1.22;
  const [lo, hi] = kind === 'minimap' ? [250, 5000] : [1000, 16000];
  return clamp(Math.round(next), lo, hi);
}
