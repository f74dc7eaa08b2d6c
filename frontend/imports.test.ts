// The front end's import graph: no module imports itself through others, and root/ stays the top
// of the page (only the route imports it), so root and the sections below it form no cycle.
import { readFileSync, readdirSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { describe, expect, it } from 'vitest';

const FRONTEND = resolve(__dirname);
const files = readdirSync(FRONTEND, { recursive: true, encoding: 'utf8' })
  .filter((name) => /\.(ts|svelte)$/.test(name))
  .map((name) => join(FRONTEND, name));
const known = new Set(files);

function target(from: string, spec: string): string | null {
  let base: string;
  if (spec.startsWith('$frontend/')) base = join(FRONTEND, spec.slice('$frontend/'.length));
  else if (spec.startsWith('$lib/')) base = join(FRONTEND, 'lib', spec.slice('$lib/'.length));
  else if (spec.startsWith('.')) base = resolve(dirname(from), spec);
  else return null;
  return [base, `${base}.ts`].find((path) => known.has(path)) ?? null;
}

const graph = new Map<string, string[]>();
for (const file of files) {
  const specs = readFileSync(file, 'utf8').matchAll(/\b(?:import|export)\b[^'"`;]*?\bfrom\s*'([^']+)'|\bimport\s*\(\s*'([^']+)'\s*\)/g);
  graph.set(file, [...specs].map((m) => target(file, m[1] ?? m[2])).filter((path): path is string => path !== null));
}
const name = (path: string) => relative(FRONTEND, path);

describe('front-end imports', () => {
  it('form no cycle', () => {
    const cycles: string[] = [];
    const done = new Set<string>();
    const path: string[] = [];
    const visit = (file: string) => {
      path.push(file);
      for (const next of graph.get(file)!) {
        if (path.includes(next)) cycles.push([...path.slice(path.indexOf(next)), next].map(name).join(' -> '));
        else if (!done.has(next)) visit(next);
      }
      path.pop();
      done.add(file);
    };
    for (const file of files) if (!done.has(file)) visit(file);
    expect(cycles).toEqual([]);
  });

  it('reach root/ only from the route', () => {
    const intoRoot = [...graph].flatMap(([file, targets]) =>
      targets.filter((t) => name(t).startsWith('root/') && !/^(root|routes)\//.test(name(file))).map((t) => `${name(file)} -> ${name(t)}`)
    );
    expect(intoRoot).toEqual([]);
  });
});
