// The skin material: three.js's standard material whose map step decodes colour-cube texels
// into the zone colours, blends hatchling, juvenile and adult patterns by growth and paints
// teeth, mouth and claws from a mask. Zone colours stay sRGB until the final decode.
import { Color, MeshStandardMaterial, Vector2, type Texture } from 'three';
import type { SkinCodePalette } from './skinData';

/** The nine colour uniforms in order, each with the zone it shows. */
export const SKIN_COLOR_UNIFORMS = [
  ['BodyColor', 'body'],
  ['FlankColor', 'flank'],
  ['MarkingsColor', 'markings'],
  ['UnderbellyColor', 'underbelly'],
  ['Detail1Color', 'detail'],
  ['MaleDisplayColor', 'display'],
  ['TeethColor', 'teeth'],
  ['MouthColor', 'mouth'],
  ['ClawsColor', 'claws']
] as const;

/** sRGB components 0-1 of a colour text: one "#" dropped, 3 or 6 hex digits, else #808080. */
export function skinColourComponents(text: unknown): [number, number, number] {
  let body = typeof text === 'string' ? text.trim() : '';
  if (body.startsWith('#')) body = body.slice(1);
  if (/^[0-9a-f]{3}$/i.test(body)) body = [...body].map((d) => d + d).join('');
  if (!/^[0-9a-f]{6}$/i.test(body)) body = '808080';
  return [0, 2, 4].map((at) => parseInt(body.slice(at, at + 2), 16) / 255) as [number, number, number];
}

export const SKIN_SHADER_HEAD = /* glsl */ `
uniform vec3 BodyColor;
uniform vec3 FlankColor;
uniform vec3 MarkingsColor;
uniform vec3 UnderbellyColor;
uniform vec3 Detail1Color;
uniform vec3 MaleDisplayColor;
uniform vec3 TeethColor;
uniform vec3 MouthColor;
uniform vec3 ClawsColor;
uniform sampler2D uHatchMap;
uniform sampler2D uJuvMap;
uniform bool uHasHatch;
uniform bool uHasJuv;
uniform float uGrowth;
uniform sampler2D tmc;
uniform bool hasTmc;
uniform bool exclusiveTmc;

vec3 decodeEvrimaSkinStage(vec3 texel) {
  float r = clamp(texel.r, 0.0, 1.0);
  float g = clamp(texel.g, 0.0, 1.0);
  float b = clamp(texel.b, 0.0, 1.0);
  vec3 c000 = Detail1Color;
  vec3 c100 = MaleDisplayColor;
  vec3 c010 = UnderbellyColor;
  vec3 c001 = FlankColor;
  vec3 c101 = MarkingsColor;
  vec3 c011 = BodyColor;
  vec3 c110 = Detail1Color;
  vec3 c111 = Detail1Color;
  if (r >= g) {
    if (g >= b) return (1.0 - r) * c000 + (r - g) * c100 + (g - b) * c110 + b * c111;
    if (r >= b) return (1.0 - r) * c000 + (r - b) * c100 + (b - g) * c101 + g * c111;
    return (1.0 - b) * c000 + (b - r) * c001 + (r - g) * c101 + g * c111;
  }
  if (r >= b) return (1.0 - g) * c000 + (g - r) * c010 + (r - b) * c110 + b * c111;
  if (g >= b) return (1.0 - g) * c000 + (g - b) * c010 + (b - r) * c011 + r * c111;
  return (1.0 - b) * c000 + (b - g) * c001 + (g - r) * c011 + r * c111;
}

vec3 srgbToLinearExact(vec3 c) {
  c = clamp(c, 0.0, 1.0);
  vec3 low = c / 12.92;
  vec3 high = pow((c + 0.055) / 1.055, vec3(2.4));
  return mix(high, low, vec3(lessThan(c, vec3(0.04045))));
}
`;

export const SKIN_MAP_STEP = /* glsl */ `
#ifdef USE_MAP
  vec3 colAdult = decodeEvrimaSkinStage(texture2D(map, vMapUv).rgb);
  vec3 colJuv = uHasJuv ? decodeEvrimaSkinStage(texture2D(uJuvMap, vMapUv).rgb) : colAdult;
  vec3 colHatch = uHasHatch ? decodeEvrimaSkinStage(texture2D(uHatchMap, vMapUv).rgb) : colJuv;
  float juvenileWeight = smoothstep(0.20, 0.25, uGrowth);
  float adultWeight = smoothstep(0.26, 0.48, uGrowth);
  vec3 skin = mix(mix(colHatch, colJuv, juvenileWeight), colAdult, adultWeight);
  if (hasTmc) {
    vec3 m = texture2D(tmc, vMapUv).rgb;
    if (exclusiveTmc) {
      m = vec3(m.r * (1.0 - m.g) * (1.0 - m.b), m.g * (1.0 - m.r) * (1.0 - m.b), m.b * (1.0 - m.r) * (1.0 - m.g));
    }
    skin = mix(skin, TeethColor, m.r);
    skin = mix(skin, MouthColor, m.g);
    skin = mix(skin, ClawsColor, m.b);
  }
  diffuseColor.rgb *= srgbToLinearExact(skin);
#endif
`;

export interface SkinMaterialMaps {
  map: Texture;
  hatchling: Texture | null;
  juvenile: Texture | null;
  normal: Texture | null;
  mask: Texture | null;
  exclusiveMask: boolean;
}

type Uniform<T> = { value: T };
export type SkinUniforms = Record<string, Uniform<unknown>>;

export interface SkinMaterial extends MeshStandardMaterial {
  userData: { skinUniforms: SkinUniforms };
}

/** The body material with the skin step; its uniforms live in userData.skinUniforms. */
export function createSkinMaterial(maps: SkinMaterialMaps): SkinMaterial {
  const material = new MeshStandardMaterial({
    map: maps.map,
    normalMap: maps.normal,
    normalScale: new Vector2(1, -1),
    roughness: 0.8,
    metalness: 0.04
  }) as SkinMaterial;
  const uniforms: SkinUniforms = {
    uHatchMap: { value: maps.hatchling ?? maps.juvenile ?? maps.map },
    uJuvMap: { value: maps.juvenile ?? maps.map },
    uHasHatch: { value: maps.hatchling !== null },
    uHasJuv: { value: maps.juvenile !== null },
    uGrowth: { value: 1 },
    tmc: { value: maps.mask ?? maps.map },
    hasTmc: { value: maps.mask !== null },
    exclusiveTmc: { value: maps.exclusiveMask }
  };
  for (const [name] of SKIN_COLOR_UNIFORMS) uniforms[name] = { value: new Color(0.5, 0.5, 0.5) };
  material.userData.skinUniforms = uniforms;
  material.onBeforeCompile = (shader) => {
    Object.assign(shader.uniforms, uniforms);
    shader.fragmentShader = SKIN_SHADER_HEAD + shader.fragmentShader.replace('#include <map_fragment>', SKIN_MAP_STEP);
  };
  return material;
}

/** Writes the nine zone colours (a female shows the body colour where a male shows its display). */
export function setSkinColours(material: SkinMaterial, palette: SkinCodePalette, female: boolean): void {
  const uniforms = material.userData.skinUniforms;
  for (const [name, zone] of SKIN_COLOR_UNIFORMS) {
    const source = zone === 'display' && female ? palette.body : palette[zone];
    (uniforms[name].value as Color).setRGB(...skinColourComponents(source));
  }
}

/** uGrowth from a growth percentage: clamped to 0-1, 1 when not a finite number. */
export function growthUniform(growthPct: number): number {
  return Number.isFinite(growthPct) ? Math.min(1, Math.max(0, growthPct / 100)) : 1;
}
