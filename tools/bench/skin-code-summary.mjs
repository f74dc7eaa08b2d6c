#!/usr/bin/env node
// The skin-code row of the benchmark summary from Google Benchmark's JSON output: encode and
// decode of a 13-byte species (CPU time) against their goals.
import { readFileSync } from 'node:fs';

const GOALS_US = { BM_EncodeSkinCode: 3, BM_DecodeSkinCode: 2 };
const { benchmarks } = JSON.parse(readFileSync(process.argv[2], 'utf8'));
const micros = (name) => {
  const b = benchmarks.find((x) => x.name === `${name}/13`);
  if (!b) throw new Error(`no result for ${name}/13`);
  const scale = { ns: 1e-3, us: 1, ms: 1e3 }[b.time_unit];
  return b.cpu_time * scale;
};
const parts = Object.entries(GOALS_US).map(([name, goal]) => {
  const us = micros(name);
  return `${name.replace(/^BM_|SkinCode$/g, '').toLowerCase()} ${us.toFixed(2)} µs (goal <= ${goal} µs: ${us <= goal ? 'met' : 'not met'})`;
});
console.log(`SUMMARY skin code, 13-byte species: ${parts.join(', ')}`);
