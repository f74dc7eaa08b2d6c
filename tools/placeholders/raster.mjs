// A tiny painter for placeholder art: flat rectangles, ellipses and block letters.

const GLYPHS = {
  A: [14, 17, 17, 31, 17, 17, 17], B: [30, 17, 17, 30, 17, 17, 30], C: [14, 17, 16, 16, 16, 17, 14],
  D: [30, 17, 17, 17, 17, 17, 30], E: [31, 16, 16, 30, 16, 16, 31], F: [31, 16, 16, 30, 16, 16, 16],
  G: [14, 17, 16, 23, 17, 17, 15], H: [17, 17, 17, 31, 17, 17, 17], I: [14, 4, 4, 4, 4, 4, 14],
  J: [7, 2, 2, 2, 2, 18, 12], K: [17, 18, 20, 24, 20, 18, 17], L: [16, 16, 16, 16, 16, 16, 31],
  M: [17, 27, 21, 21, 17, 17, 17], N: [17, 17, 25, 21, 19, 17, 17], O: [14, 17, 17, 17, 17, 17, 14],
  P: [30, 17, 17, 30, 16, 16, 16], Q: [14, 17, 17, 17, 21, 18, 13], R: [30, 17, 17, 30, 20, 18, 17],
  S: [15, 16, 16, 14, 1, 1, 30], T: [31, 4, 4, 4, 4, 4, 4], U: [17, 17, 17, 17, 17, 17, 14],
  V: [17, 17, 17, 17, 17, 10, 4], W: [17, 17, 17, 21, 21, 21, 10], X: [17, 17, 10, 4, 10, 17, 17],
  Y: [17, 17, 17, 10, 4, 4, 4], Z: [31, 1, 2, 4, 8, 16, 31], 0: [14, 17, 19, 21, 25, 17, 14],
  1: [4, 12, 4, 4, 4, 4, 14], 2: [14, 17, 1, 2, 4, 8, 31], 3: [31, 2, 4, 2, 1, 17, 14],
  4: [2, 6, 10, 18, 31, 2, 2], 5: [31, 16, 30, 1, 1, 17, 14], 6: [6, 8, 16, 30, 17, 17, 14],
  7: [31, 1, 2, 4, 8, 8, 8], 8: [14, 17, 17, 14, 17, 17, 14], 9: [14, 17, 17, 15, 1, 2, 12],
  '-': [0, 0, 0, 31, 0, 0, 0], ' ': [0, 0, 0, 0, 0, 0, 0], '.': [0, 0, 0, 0, 0, 12, 12],
  '(': [2, 4, 8, 8, 8, 4, 2], ')': [8, 4, 2, 2, 2, 4, 8], "'": [4, 4, 8, 0, 0, 0, 0]
};

/** 0xAARRGGBB from "#rrggbb" and an alpha of 0..255. */
export function color(hex, alpha = 255) {
  return ((alpha << 24) | parseInt(hex.slice(1), 16)) >>> 0;
}

export class Raster {
  constructor(width, height, fill = 0) {
    this.width = width;
    this.height = height;
    this.pixels = new Uint32Array(width * height).fill(fill);
  }

  span(y, x0, x1, c) {
    if (y < 0 || y >= this.height) return;
    const a = Math.max(0, Math.round(x0));
    const b = Math.min(this.width, Math.round(x1));
    if (b > a) this.pixels.fill(c, y * this.width + a, y * this.width + b);
  }

  rect(x, y, w, h, c) {
    for (let row = Math.max(0, Math.round(y)); row < Math.min(this.height, Math.round(y + h)); row++) this.span(row, x, x + w, c);
  }

  ellipse(cx, cy, rx, ry, c) {
    for (let row = Math.max(0, Math.floor(cy - ry)); row <= Math.min(this.height - 1, Math.ceil(cy + ry)); row++) {
      const t = (row + 0.5 - cy) / ry;
      if (Math.abs(t) > 1) continue;
      const half = rx * Math.sqrt(1 - t * t);
      this.span(row, cx - half, cx + half, c);
    }
  }

  /** A straight line `width` pixels thick, stamped as small squares along its length. */
  line(x0, y0, x1, y1, width, c) {
    const steps = Math.max(1, Math.ceil(Math.hypot(x1 - x0, y1 - y0) / Math.max(1, width / 2)));
    for (let i = 0; i <= steps; i++) {
      const x = x0 + ((x1 - x0) * i) / steps;
      const y = y0 + ((y1 - y0) * i) / steps;
      this.rect(x - width / 2, y - width / 2, width, width, c);
    }
  }

  /** Block letters (A-Z, 0-9, space, "-", ".", "(", ")", "'"), each cell `scale` pixels, centred on (cx, cy). */
  text(text, cx, cy, scale, c) {
    const chars = [...text.toUpperCase()].map((ch) => GLYPHS[ch] ?? GLYPHS[' ']);
    const advance = 6 * scale;
    let x = Math.round(cx - (chars.length * advance - scale) / 2);
    const top = Math.round(cy - 3.5 * scale);
    for (const rows of chars) {
      rows.forEach((bits, r) => {
        for (let col = 0; col < 5; col++) if (bits & (16 >> col)) this.rect(x + col * scale, top + r * scale, scale, scale, c);
      });
      x += advance;
    }
  }

  /** The largest letter scale at which the text fits the given width. */
  static fitScale(text, width, max) {
    return Math.max(1, Math.min(max, Math.floor(width / (6 * text.length))));
  }
}
