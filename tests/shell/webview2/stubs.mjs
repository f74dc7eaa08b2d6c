// Writes, from the WebView2 SDK's own header, one class per named interface that implements
// every method of it and of its bases (IUnknown aside) as E_NOTIMPL. The test double's fakes
// derive from these and override only what the shell calls, so the interfaces stay the SDK's.
//   node stubs.mjs WebView2.h OUT.h INTERFACE...
import { readFileSync, writeFileSync } from 'node:fs';

const [header, out, ...wanted] = process.argv.slice(2);
const text = readFileSync(header, 'utf8');

// The C++ declarations: MIDL_INTERFACE("iid") Name : public Base { public: ... };
const interfaces = new Map();
const declaration = /MIDL_INTERFACE\("[^"]+"\)\s*(\w+)\s*:\s*public\s+(\w+)\s*\{\s*public:([\s\S]*?)\n\s*\};/g;
const method = /virtual\s+(?:\/\*[^*]*\*\/\s*)?(\w+)\s+STDMETHODCALLTYPE\s+(\w+)\s*\(([\s\S]*?)\)\s*=\s*0\s*;/g;
for (const [, name, base, body] of text.matchAll(declaration)) {
  const methods = [];
  for (const [, result, methodName, rawParams] of body.matchAll(method)) {
    const params = rawParams
      .replace(/\/\*[\s\S]*?\*\//g, '')
      .split(',')
      .map((p) => p.trim().replace(/\s+/g, ' '))
      .filter((p) => p && p !== 'void')
      // Unnamed, so the stubs raise no unused-parameter warning.
      .map((p) => p.replace(/\s*\b\w+$/, ''));
    methods.push({ result, name: methodName, params });
  }
  interfaces.set(name, { base, methods });
}

const lines = [
  '// Generated from the WebView2 SDK header by tests/shell/webview2/stubs.mjs; do not edit.',
  '#pragma once',
  '#include <WebView2.h>',
  '',
  'namespace zoravin::shell::webview2::test {',
  ''
];
for (const name of wanted) {
  if (!interfaces.has(name)) throw new Error(`${name} is not in ${header}`);
  const chain = [];
  for (let at = name; at !== 'IUnknown'; at = interfaces.get(at).base) {
    if (!interfaces.has(at)) throw new Error(`base ${at} of ${name} is not in ${header}`);
    chain.push(at);
  }
  lines.push(`class Stub${name} : public ${name} {`, 'public:');
  lines.push('    // Whether the object answers QueryInterface for this id.');
  lines.push(
    `    static bool implements(REFIID riid) { return ${[...chain, 'IUnknown'].map((i) => `IsEqualIID(riid, IID_${i})`).join(' || ')}; }`
  );
  for (const at of chain.reverse()) {
    for (const m of interfaces.get(at).methods) {
      const fallback = m.result === 'HRESULT' ? 'E_NOTIMPL' : `${m.result}{}`;
      lines.push(`    ${m.result} STDMETHODCALLTYPE ${m.name}(${m.params.join(', ')}) override { return ${fallback}; }`);
    }
  }
  lines.push('};', '');
}
lines.push('}  // namespace zoravin::shell::webview2::test', '');
writeFileSync(out, lines.join('\n'));
