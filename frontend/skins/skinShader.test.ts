import { describe, expect, it } from 'vitest';
import { Texture, type Color } from 'three';
import { DEFAULT_SKIN_PALETTE } from './skinData';
import { SKIN_COLOR_UNIFORMS, createSkinMaterial, growthUniform, setSkinColours, skinColourComponents } from './skinShader';

describe('skin material', () => {
  it('reads colour texts as sRGB components, #808080 when unreadable', () => {
    expect(skinColourComponents('#ff0080')).toEqual([1, 0, 128 / 255]);
    expect(skinColourComponents('#0f0')).toEqual([0, 1, 0]);
    for (const bad of ['##123456', 'red', '', null]) expect(skinColourComponents(bad)).toEqual([128 / 255, 128 / 255, 128 / 255]);
  });

  it('shows the body colour where a male shows his display colour', () => {
    const material = createSkinMaterial({ map: new Texture(), hatchling: null, juvenile: null, normal: null, mask: null, exclusiveMask: false });
    const uniforms = material.userData.skinUniforms;
    const rgb = (name: string) => (uniforms[name].value as Color).toArray();
    const palette = { ...DEFAULT_SKIN_PALETTE, body: '#ff0000', display: '#0000ff' };
    setSkinColours(material, palette, false);
    expect(rgb('MaleDisplayColor')).toEqual([0, 0, 1]);
    setSkinColours(material, palette, true);
    expect(rgb('MaleDisplayColor')).toEqual([1, 0, 0]);
    expect(SKIN_COLOR_UNIFORMS.map(([name]) => name)).toEqual([
      'BodyColor', 'FlankColor', 'MarkingsColor', 'UnderbellyColor', 'Detail1Color', 'MaleDisplayColor', 'TeethColor', 'MouthColor', 'ClawsColor'
    ]);
    // without juvenile, hatchling or mask maps the pattern stands in for them
    expect([uniforms.uJuvMap.value, uniforms.uHatchMap.value, uniforms.tmc.value]).toEqual([material.map, material.map, material.map]);
    expect([uniforms.uHasJuv.value, uniforms.uHasHatch.value, uniforms.hasTmc.value]).toEqual([false, false, false]);
  });

  it('turns growth percentages into 0-1, 1 when not a number', () => {
    expect([0, 22.5, 48, 150, -3, NaN, Infinity].map(growthUniform)).toEqual([0, 0.225, 0.48, 1, 0, 1, 1]);
  });
});
