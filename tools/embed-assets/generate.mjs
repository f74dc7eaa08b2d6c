#!/usr/bin/env node
// Build step: turns the built front end into the launcher's embedded asset table.
//   node generate.mjs --input build/frontend --policy app_context/security-policy.json \
//        --out DIR [--setting name=value ...] [--store]
// Writes DIR/assets.bin (every file Brotli-compressed, or as it is with --store, one after another) and
// DIR/asset_table.cpp (the sorted table, the script hashes and the resolved security policy).
// An empty or missing input folder gets a small built-in page, so the native build never breaks.
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, readFileSync, readdirSync, statSync, writeFileSync } from 'node:fs';
import { join, relative, sep } from 'node:path';
import { brotliCompressSync, constants } from 'node:zlib';
import { pathToFileURL } from 'node:url';

const FALLBACK_PAGE = `<!doctype html>
<html lang="th"><head><meta charset="utf-8"><title>ZORAVIN Launcher</title>
<style>html,body{margin:0;height:100%;background:#0E0919;color:#f2ecff;font-family:"Noto Sans Thai","Loma","Garuda",sans-serif}
main{display:flex;height:100%;align-items:center;justify-content:center;font-size:28px}</style></head>
<body><main>ZORAVIN Launcher — กำลังเตรียมหน้าจอ</main></body></html>
`;

const TEXT_EXTENSIONS = ['.html', '.js', '.mjs', '.css', '.json', '.svg', '.txt', '.xml'];

export function listFiles(root) {
  if (!existsSync(root)) return [];
  const out = [];
  const walk = (dir) => {
    for (const name of readdirSync(dir).sort()) {
      const full = join(dir, name);
      const st = statSync(full);
      if (st.isDirectory()) walk(full);
      else if (st.isFile()) out.push('/' + relative(root, full).split(sep).join('/'));
    }
  };
  walk(root);
  return out;
}

export function sha256Source(bytes) {
  return `'sha256-${createHash('sha256').update(bytes).digest('base64')}'`;
}

// The bodies of the inline scripts of an HTML page (script elements without a src attribute).
export function inlineScripts(html) {
  const bodies = [];
  const re = /<script\b([^>]*)>([\s\S]*?)<\/script\s*>/gi;
  let m;
  while ((m = re.exec(html)) !== null) {
    if (/(^|\s)src\s*=/i.test(m[1])) continue;
    const type = /\btype\s*=\s*["']?([^"'\s>]+)/i.exec(m[1]);
    if (type && !/^(module|text\/javascript|application\/javascript)$/i.test(type[1])) continue;
    bodies.push(m[2]);
  }
  return bodies;
}

export function resolvePolicy(policy, settings) {
  const values = { ...policy.defaults, ...settings };
  const fill = (source) =>
    source.replace(/\{(\w+)\}/g, (_, name) => {
      if (!(name in values)) throw new Error(`security policy: no value for {${name}}`);
      return values[name];
    });
  return policy.directives.map(([name, sources]) => [name, ...sources.map(fill)].join(' ')).join('; ');
}

const cppString = (text) => {
  let out = '"';
  for (const byte of Buffer.from(text, 'utf8')) {
    if (byte === 0x22) out += '\\"';
    else if (byte === 0x5c) out += '\\\\';
    else if (byte >= 0x20 && byte < 0x7f && byte !== 0x3f) out += String.fromCharCode(byte);
    else out += '\\' + byte.toString(8).padStart(3, '0');
  }
  return out + '"';
};

export function buildTable(files) {
  // files: [{ key, bytes }]
  const sorted = [...files].sort((a, b) => (a.key < b.key ? -1 : a.key > b.key ? 1 : 0));
  const globalHashes = sorted.filter((f) => /\.m?js$/.test(f.key)).map((f) => sha256Source(f.bytes)).sort();
  const pageHashes = sorted
    .filter((f) => f.key.endsWith('.html'))
    .map((f) => ({ page: f.key, hashes: inlineScripts(f.bytes.toString('utf8')).map((s) => sha256Source(Buffer.from(s, 'utf8'))) }))
    .filter((p) => p.hashes.length > 0);
  return { sorted, globalHashes, pageHashes };
}

function compress(key, bytes) {
  const text = TEXT_EXTENSIONS.some((ext) => key.endsWith(ext));
  return brotliCompressSync(bytes, {
    params: {
      [constants.BROTLI_PARAM_QUALITY]: text ? 11 : 5,
      [constants.BROTLI_PARAM_MODE]: text ? constants.BROTLI_MODE_TEXT : constants.BROTLI_MODE_GENERIC,
      [constants.BROTLI_PARAM_SIZE_HINT]: bytes.length,
    },
  });
}

function main(argv) {
  const args = { settings: {} };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    if (a === '--input') args.input = argv[++i];
    else if (a === '--policy') args.policy = argv[++i];
    else if (a === '--out') args.out = argv[++i];
    else if (a === '--store') args.store = true;
    else if (a === '--setting') {
      const [name, ...rest] = argv[++i].split('=');
      args.settings[name] = rest.join('=');
    } else throw new Error(`unknown argument ${a}`);
  }
  if (!args.input || !args.policy || !args.out) throw new Error('usage: --input DIR --policy FILE --out DIR');

  let files = listFiles(args.input).map((key) => ({ key, bytes: readFileSync(join(args.input, key)) }));
  if (!files.some((f) => f.key === '/index.html')) {
    if (files.length > 0) console.warn(`embed-assets: ${args.input} has no index.html; using the built-in page`);
    files = [...files.filter((f) => f.key !== '/index.html'), { key: '/index.html', bytes: Buffer.from(FALLBACK_PAGE) }];
  }
  const { sorted, globalHashes, pageHashes } = buildTable(files);
  const policy = resolvePolicy(JSON.parse(readFileSync(args.policy, 'utf8')), args.settings);

  mkdirSync(args.out, { recursive: true });
  const chunks = [];
  let offset = 0;
  const entries = [];
  for (const f of sorted) {
    const packed = args.store ? f.bytes : compress(f.key, f.bytes);
    chunks.push(packed);
    entries.push(`    {${cppString(f.key)}, ${offset}u, ${packed.length}u, ${f.bytes.length}u},`);
    offset += packed.length;
  }
  const blob = Buffer.concat(chunks);
  const blobPath = join(args.out, 'assets.bin');
  writeFileSync(blobPath, blob);

  const flat = [];
  const ranges = pageHashes.map((p) => {
    const r = `    {${cppString(p.page)}, ${flat.length}u, ${p.hashes.length}u},`;
    flat.push(...p.hashes);
    return r;
  });
  const digest = createHash('sha256').update(blob).digest('hex').slice(0, 16);
  const incbin = blobPath.replace(/\\/g, '/').replace(/"/g, '\\"');
  const cpp = `// Generated by tools/embed-assets/generate.mjs from the built front end; do not edit.
// blob ${digest}: ${sorted.length} assets, ${sorted.reduce((n, f) => n + f.bytes.length, 0)} bytes, stored in ${blob.length}
#include "app_context/asset_table.h"

// PE's assembler has neither .rodata nor .previous; nothing is emitted before this, so .text
// leaves the compiler where it assumes it is.
#if defined(_WIN32)
#define ZORAVIN_BLOB_SECTION ".section .rdata,\\"dr\\"\\n"
#define ZORAVIN_BLOB_END ".text\\n"
#else
#define ZORAVIN_BLOB_SECTION ".section .rodata\\n"
#define ZORAVIN_BLOB_END ".previous\\n"
#endif
__asm__(ZORAVIN_BLOB_SECTION
        ".balign 16\\n"
        "zoravin_assets_blob:\\n"
        ".incbin \\"${incbin}\\"\\n"
        ".byte 0\\n"
        ZORAVIN_BLOB_END);
extern "C" const unsigned char zoravin_assets_blob[];

namespace zoravin::app_context::generated {
namespace {
constexpr AssetEntry ASSET_DATA[] = {
${entries.join('\n')}
};
constexpr std::array<std::string_view, ${globalHashes.length}> GLOBAL_HASH_DATA{{
${globalHashes.map((h) => `    ${cppString(h)},`).join('\n')}
}};
constexpr std::array<PageHashRange, ${ranges.length}> PAGE_RANGE_DATA{{
${ranges.join('\n')}
}};
constexpr std::array<std::string_view, ${flat.length}> PAGE_HASH_DATA{{
${flat.map((h) => `    ${cppString(h)},`).join('\n')}
}};
}  // namespace

const AssetTable TABLE{
    std::span<const AssetEntry>(ASSET_DATA),
    std::span<const std::string_view>(GLOBAL_HASH_DATA),
    std::span<const PageHashRange>(PAGE_RANGE_DATA),
    std::span<const std::string_view>(PAGE_HASH_DATA),
    zoravin_assets_blob,
    ${blob.length}u,
};
const std::string_view SECURITY_POLICY = ${cppString(policy)};
}  // namespace zoravin::app_context::generated
`;
  const cppPath = join(args.out, 'asset_table.cpp');
  writeFileSync(cppPath, cpp);
  writeFileSync(join(args.out, 'security-policy.txt'), policy + '\n');
  writeFileSync(join(args.out, 'stamp'), digest + '\n');
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
  try {
    main(process.argv.slice(2));
  } catch (err) {
    console.error(`embed-assets: ${err.message}`);
    process.exit(1);
  }
}
