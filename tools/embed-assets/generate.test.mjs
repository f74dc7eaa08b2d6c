import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { describe, expect, test } from 'vitest';

import { buildTable, inlineScripts, resolvePolicy } from './generate.mjs';

const hash = (text) => `'sha256-${createHash('sha256').update(text).digest('base64')}'`;

describe('embed-assets', () => {
  test('only inline scripts are hashed, with their exact bodies', () => {
    const html = `<script>a()</script><script src="./x.js"></script><script type="module">\n b() </script>
      <script type="application/json">{"x":1}</script><SCRIPT>c()</SCRIPT >`;
    expect(inlineScripts(html)).toEqual(['a()', '\n b() ', 'c()']);
  });

  test('the table is sorted, script files give global hashes and pages their own', () => {
    const files = [
      { key: '/z.js', bytes: Buffer.from('z') },
      { key: '/index.html', bytes: Buffer.from('<script>go()</script>') },
      { key: '/a.js', bytes: Buffer.from('a') },
    ];
    const { sorted, globalHashes, pageHashes } = buildTable(files);
    expect(sorted.map((f) => f.key)).toEqual(['/a.js', '/index.html', '/z.js']);
    expect(globalHashes).toEqual([hash('a'), hash('z')].sort());
    expect(globalHashes.every((h) => h.length === 53)).toBe(true);
    expect(pageHashes).toEqual([{ page: '/index.html', hashes: [hash('go()')] }]);
  });

  test('the shared policy resolves with its defaults or given settings, and refuses unknown words', () => {
    const policy = JSON.parse(readFileSync(new URL('../../app_context/security-policy.json', import.meta.url)));
    const text = resolvePolicy(policy, { webHost: 'web.test' });
    expect(text).toMatch(/^default-src 'self'; connect-src 'self' /);
    expect(text).toContain('https://web.test');
    expect(text).not.toMatch(/[{}]/);
    expect(() => resolvePolicy({ defaults: {}, directives: [['img-src', ['{nope}']]] }, {})).toThrow(/nope/);
  });
});
