// The skin material's injected GLSL, drawn by Chromium's WebGL (SwiftShader) for a table of
// texels, masks and growths and read back against colours worked out here from the zone rules.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { build } from 'esbuild';
import { ROOT, launchBrowser } from './harness.mjs';

let browser;
let page;
let shader;
const work = mkdtempSync(join(tmpdir(), 'zoravin-skin-shader-'));

before(async () => {
  const outfile = join(work, 'shader.mjs');
  await build({ entryPoints: [join(ROOT, 'frontend/skins/skinShader.ts')], bundle: true, format: 'esm', outfile, logLevel: 'error' });
  shader = await import(outfile);
  browser = await launchBrowser({ args: ['--enable-unsafe-swiftshader', '--use-angle=swiftshader'] });
  page = await browser.newPage();
  await page.setContent('<canvas width="1" height="1"></canvas>');
});

after(async () => {
  await browser?.close();
  rmSync(work, { recursive: true, force: true });
});

// Zone colours (sRGB 0-1), far apart so every corner is told apart.
const Z = {
  BodyColor: [0.1, 0.5, 0.9],
  FlankColor: [0.2, 0.8, 0.3],
  MarkingsColor: [0.9, 0.2, 0.6],
  UnderbellyColor: [0.95, 0.85, 0.5],
  Detail1Color: [0.15, 0.1, 0.05],
  MaleDisplayColor: [0.85, 0.1, 0.1],
  TeethColor: [1, 1, 0.9],
  MouthColor: [0.6, 0.2, 0.3],
  ClawsColor: [0.3, 0.3, 0.3]
};

const add = (...terms) => [0, 1, 2].map((i) => terms.reduce((sum, [w, c]) => sum + w * c[i], 0));
const mix = (a, b, t) => a.map((v, i) => v + (b[i] - v) * t);
const smoothstep = (e0, e1, x) => {
  const t = Math.min(1, Math.max(0, (x - e0) / (e1 - e0)));
  return t * t * (3 - 2 * t);
};
const linear = (c) => c.map((v) => (v < 0.04045 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4));

/** The colour-cube decode worked out by hand from the corners. */
function decode([r, g, b]) {
  const [c000, c100, c010, c001, c101, c011, c110, c111] = [
    Z.Detail1Color, Z.MaleDisplayColor, Z.UnderbellyColor, Z.FlankColor, Z.MarkingsColor, Z.BodyColor, Z.Detail1Color, Z.Detail1Color
  ];
  if (r >= g && g >= b) return add([1 - r, c000], [r - g, c100], [g - b, c110], [b, c111]);
  if (r >= g && r >= b) return add([1 - r, c000], [r - b, c100], [b - g, c101], [g, c111]);
  if (r >= g) return add([1 - b, c000], [b - r, c001], [r - g, c101], [g, c111]);
  if (r >= b) return add([1 - g, c000], [g - r, c010], [r - b, c110], [b, c111]);
  if (g >= b) return add([1 - g, c000], [g - b, c010], [b - r, c011], [r, c111]);
  return add([1 - b, c000], [b - g, c001], [g - r, c011], [r, c111]);
}

/** Draws one fragment with the given texels (bytes) and switches; returns its RGB bytes. */
function draw(cases) {
  return page.evaluate(
    ({ head, step, zones, cases }) => {
      const gl = document.querySelector('canvas').getContext('webgl', { preserveDrawingBuffer: true, antialias: false });
      const compile = (type, source) => {
        const s = gl.createShader(type);
        gl.shaderSource(s, source);
        gl.compileShader(s);
        if (!gl.getShaderParameter(s, gl.COMPILE_STATUS)) throw new Error(gl.getShaderInfoLog(s));
        return s;
      };
      const program = gl.createProgram();
      gl.attachShader(program, compile(gl.VERTEX_SHADER, 'attribute vec2 p; varying vec2 vMapUv; void main() { vMapUv = vec2(0.5); gl_Position = vec4(p, 0.0, 1.0); }'));
      gl.attachShader(
        program,
        compile(
          gl.FRAGMENT_SHADER,
          `precision highp float;\n#define USE_MAP\nuniform sampler2D map;\nvarying vec2 vMapUv;\n${head}\nvoid main() {\nvec4 diffuseColor = vec4(1.0);\n${step}\ngl_FragColor = diffuseColor;\n}`
        )
      );
      gl.linkProgram(program);
      gl.useProgram(program);
      const buffer = gl.createBuffer();
      gl.bindBuffer(gl.ARRAY_BUFFER, buffer);
      gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 3, -1, -1, 3]), gl.STATIC_DRAW);
      gl.enableVertexAttribArray(0);
      gl.vertexAttribPointer(0, 2, gl.FLOAT, false, 0, 0);
      for (const [name, value] of Object.entries(zones)) gl.uniform3fv(gl.getUniformLocation(program, name), value);
      const texture = (unit, name, bytes) => {
        gl.activeTexture(gl.TEXTURE0 + unit);
        gl.bindTexture(gl.TEXTURE_2D, gl.createTexture());
        gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, 1, 1, 0, gl.RGBA, gl.UNSIGNED_BYTE, new Uint8Array([...bytes, 255]));
        gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.NEAREST);
        gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.NEAREST);
        gl.uniform1i(gl.getUniformLocation(program, name), unit);
      };
      return cases.map((c) => {
        texture(0, 'map', c.adult);
        texture(1, 'uJuvMap', c.juvenile ?? c.adult);
        texture(2, 'uHatchMap', c.hatchling ?? c.adult);
        texture(3, 'tmc', c.mask ?? [0, 0, 0]);
        gl.uniform1i(gl.getUniformLocation(program, 'uHasJuv'), c.juvenile ? 1 : 0);
        gl.uniform1i(gl.getUniformLocation(program, 'uHasHatch'), c.hatchling ? 1 : 0);
        gl.uniform1i(gl.getUniformLocation(program, 'hasTmc'), c.mask ? 1 : 0);
        gl.uniform1i(gl.getUniformLocation(program, 'exclusiveTmc'), c.exclusive ? 1 : 0);
        gl.uniform1f(gl.getUniformLocation(program, 'uGrowth'), c.growth ?? 1);
        gl.drawArrays(gl.TRIANGLES, 0, 3);
        const out = new Uint8Array(4);
        gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, out);
        return [...out.slice(0, 3)];
      });
    },
    { head: shader.SKIN_SHADER_HEAD, step: shader.SKIN_MAP_STEP, zones: Z, cases }
  );
}

const unit = (bytes) => bytes.map((b) => b / 255);
const near = (actual, expected, label) => {
  const want = linear(expected).map((v) => Math.round(Math.min(1, Math.max(0, v)) * 255));
  assert.ok(actual.every((v, i) => Math.abs(v - want[i]) <= 2), `${label}: got ${actual}, want ${want}`);
};

describe('skin shader', () => {
  it('decodes the eight corners and points between them', async () => {
    const texels = [
      [0, 0, 0], [255, 0, 0], [0, 255, 0], [0, 0, 255], [255, 0, 255], [0, 255, 255], [255, 255, 0], [255, 255, 255],
      [128, 64, 0], [153, 153, 51], [77, 179, 179], [51, 102, 204], [204, 51, 102]
    ];
    const got = await draw(texels.map((adult) => ({ adult })));
    texels.forEach((t, i) => near(got[i], decode(unit(t)), `texel ${t}`));
    // (0.5, 0.25, 0): half detail, a quarter display, a quarter detail again
    near(got[8], add([1 - 128 / 255 + 64 / 255, Z.Detail1Color], [(128 - 64) / 255, Z.MaleDisplayColor]), 'half-quarter-quarter');
  });

  it('paints teeth, mouth and claws from the mask, exclusively with rgb-regions', async () => {
    const body = [0, 255, 255];
    const [plain, overlap, exclusive, claws] = await draw([
      { adult: body, mask: [0, 0, 0] },
      { adult: body, mask: [255, 255, 0] },
      { adult: body, mask: [255, 255, 0], exclusive: true },
      { adult: body, mask: [0, 0, 255], exclusive: true }
    ]);
    near(plain, Z.BodyColor, 'no mask');
    near(overlap, Z.MouthColor, 'mouth over teeth');
    near(exclusive, Z.BodyColor, 'overlap paints neither');
    near(claws, Z.ClawsColor, 'claws');
  });

  it('blends hatchling, juvenile and adult patterns by growth', async () => {
    const maps = { adult: [0, 255, 255], juvenile: [0, 0, 255], hatchling: [0, 255, 0] };
    const growths = [0, 0.225, 0.3, 0.48, 1];
    const got = await draw(growths.map((growth) => ({ ...maps, growth })));
    growths.forEach((growth, i) => {
      const want = mix(mix(Z.UnderbellyColor, Z.FlankColor, smoothstep(0.2, 0.25, growth)), Z.BodyColor, smoothstep(0.26, 0.48, growth));
      near(got[i], want, `growth ${growth}`);
    });
    near(got[1], mix(Z.UnderbellyColor, Z.FlankColor, 0.5), 'juvenile half blended in at 22.5');
  });
});
