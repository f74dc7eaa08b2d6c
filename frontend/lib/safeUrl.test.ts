// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';

const bridge = vi.hoisted(() => ({ inShell: false, open: vi.fn(async (_url: string) => {}) }));
vi.mock('$lib/bridge', () => ({ isInShell: () => bridge.inShell, openExternalUrl: bridge.open }));

import { openServerUrl, safeHttpUrl } from './safeUrl';

afterEach(() => {
  vi.restoreAllMocks();
  bridge.open.mockReset();
  bridge.inShell = false;
});

describe('openServerUrl', () => {
  it.each([
    'javascript:alert(1)',
    ' JAVASCRIPT:alert(1)',
    'data:text/html,<b>x</b>',
    'file:///etc/passwd',
    'steam://rungameid/376210',
    '//evil.test/x',
    '/relative',
    '',
    42,
    null
  ])('refuses %j in and out of the shell', async (url) => {
    const open = vi.spyOn(window, 'open').mockReturnValue(null);
    for (const inShell of [true, false]) {
      bridge.inShell = inShell;
      expect(await openServerUrl(url)).toBe(false);
    }
    expect(bridge.open).not.toHaveBeenCalled();
    expect(open).not.toHaveBeenCalled();
  });

  it('hands http(s) URLs to the shell opener inside the shell', async () => {
    const open = vi.spyOn(window, 'open').mockReturnValue(null);
    bridge.inShell = true;
    expect(await openServerUrl(' https://discord.test/oauth?state=a ')).toBe(true);
    expect(bridge.open).toHaveBeenCalledWith('https://discord.test/oauth?state=a');
    expect(open).not.toHaveBeenCalled();
  });

  it('falls back to window.open with the given features when the shell fails or is absent', async () => {
    const open = vi.spyOn(window, 'open').mockReturnValue(null);
    bridge.inShell = true;
    bridge.open.mockRejectedValueOnce(new Error('refused'));
    expect(await openServerUrl('http://127.0.0.1:8081/v1/login/x', 'noopener,width=560,height=720')).toBe(true);
    bridge.inShell = false;
    expect(await openServerUrl('https://a.test/')).toBe(true);
    expect(open.mock.calls).toEqual([
      ['http://127.0.0.1:8081/v1/login/x', '_blank', 'noopener,width=560,height=720'],
      ['https://a.test/', '_blank', 'noopener']
    ]);
  });

  it('safeHttpUrl normalises only absolute http(s) URLs', () => {
    expect(safeHttpUrl('HTTPS://Example.test/a b')).toBe('https://example.test/a%20b');
    expect(safeHttpUrl('ftp://example.test/')).toBeNull();
  });
});
