// Writes, from the SDK's own headers (WebView2.h, and the system's dcomp.h), one class per named
// interface that implements every method of it and of its bases (IUnknown aside) as E_NOTIMPL.
// The test double's fakes derive from these and override only what the shell calls, so the
// interfaces stay the SDK's.
//   node stubs.mjs OUT.h HEADER.h... INTERFACE...
import { readFileSync, writeFileSync } from 'node:fs';
import { basename } from 'node:path';

const [out, ...rest] = process.argv.slice(2);
const headers = rest.filter((a) => a.endsWith('.h'));
const wanted = rest.filter((a) => !a.endsWith('.h'));

// name -> { base, iid, methods: [{ result, name, params }] }
const interfaces = new Map();
const cleanParams = (raw) =>
  raw
    .replace(/\/\*[\s\S]*?\*\//g, '')
    .split(',')
    .map((p) => p.trim().replace(/\s+/g, ' '))
    .filter((p) => p && p !== 'void');

for (const header of headers) {
  // The compiler here is not MSVC: keep the other branch of the header's MSVC-only overloads.
  const text = readFileSync(header, 'utf8').replace(
    /#if defined\(_MSC_VER\) && defined\(__cplusplus\)\n[\s\S]*?\n#else\n([\s\S]*?)\n#endif/g,
    '$1'
  );
  // MIDL's C++ declarations (WebView2.h): MIDL_INTERFACE("iid") Name : public Base { public: ... };
  const midl = /MIDL_INTERFACE\("([^"]+)"\)\s*(\w+)\s*:\s*public\s+(\w+)\s*\{\s*public:([\s\S]*?)\n\s*\};/g;
  const midlMethod = /virtual\s+(?:\/\*[^*]*\*\/\s*)?(\w+)\s+STDMETHODCALLTYPE\s+(\w+)\s*\(([\s\S]*?)\)\s*=\s*0\s*;/g;
  for (const [, iid, name, base, body] of text.matchAll(midl)) {
    const methods = [];
    for (const [, result, methodName, raw] of body.matchAll(midlMethod)) {
      // Unnamed, so the stubs raise no unused-parameter warning.
      const params = cleanParams(raw).map((p) => p.replace(/\s*\b\w+$/, ''));
      methods.push({ result, name: methodName, params });
    }
    interfaces.set(name, { base, iid, methods });
  }
  // mingw-w64's declarations (dcomp.h): DECLARE_INTERFACE_IID_(Name, Base, "iid") { STDMETHOD(...)(THIS_ ...) PURE; };
  const declared = /DECLARE_INTERFACE_IID_\(\s*(\w+)\s*,\s*(\w+)\s*,\s*"([^"]+)"\s*\)\s*\{([\s\S]*?)\n\};/g;
  const declaredMethod = /STDMETHOD(?:_\((\w+)\s*,\s*(\w+)\)|\((\w+)\))\s*\(\s*THIS_?\s*([^)]*)\)\s*PURE\s*;/g;
  for (const [, name, base, iid, body] of text.matchAll(declared)) {
    const methods = [];
    for (const [, type, typedName, plainName, raw] of body.matchAll(declaredMethod)) {
      methods.push({ result: type ?? 'HRESULT', name: typedName ?? plainName, params: cleanParams(raw) });
    }
    interfaces.set(name, { base, iid, methods });
  }
}

// {0x4d93059d,0x097b,0x4651,{0x9a,0x60,0xf0,...}} from "4d93059d-097b-4651-9a60-f0f25116e2f3".
const guid = (text) => {
  const hex = text.replace(/-/g, '');
  const bytes = hex.slice(16).match(/../g).map((b) => `0x${b}`);
  return `{0x${hex.slice(0, 8)}, 0x${hex.slice(8, 12)}, 0x${hex.slice(12, 16)}, {${bytes.join(', ')}}}`;
};

const lines = [
  '// Generated from the SDK headers by tests/shell/webview2/stubs.mjs; do not edit.',
  '#pragma once',
  ...headers.map((h) => `#include <${basename(h)}>`),
  '',
  'namespace zoravin::shell::webview2::test {',
  ''
];
for (const name of wanted) {
  if (!interfaces.has(name)) throw new Error(`${name} is not in ${headers.join(', ')}`);
  const chain = [];
  for (let at = name; at !== 'IUnknown'; at = interfaces.get(at).base) {
    if (!interfaces.has(at)) throw new Error(`base ${at} of ${name} is not in ${headers.join(', ')}`);
    chain.push(at);
  }
  lines.push(`class Stub${name} : public ${name} {`, 'public:');
  lines.push('    // Whether the object answers QueryInterface for this id.');
  lines.push('    static bool implements(REFIID riid) {');
  lines.push(`        static const GUID ids[] = {${chain.map((i) => guid(interfaces.get(i).iid)).join(', ')}};`);
  lines.push('        for (const GUID& id : ids)');
  lines.push('            if (IsEqualIID(riid, id)) return true;');
  lines.push('        return IsEqualIID(riid, IID_IUnknown);');
  lines.push('    }');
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
