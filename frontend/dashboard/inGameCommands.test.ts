import { describe, expect, it } from 'vitest';
import type { CommandStatus, RunCommandResult } from '$frontend/account/gameApi';
import { InGameCommands, countdownLine, initialCommandsState, liveLine, sendButton, type CommandsState } from './inGameCommands';

function status(change: Partial<CommandStatus> = {}): CommandStatus {
  return { ok: true, hasLiveDino: true, waitSeconds: 10, maxMoveMetres: 5, cooldownSeconds: 15, pending: null, cooldowns: { kill: 0, unstuck: 0 }, ...change };
}

function state(change: Partial<CommandsState> = {}): CommandsState {
  return { ...initialCommandsState(), status: status(), ...change };
}

describe('command buttons', () => {
  it.each<[string, 'unstuck' | 'kill', CommandsState, { text: string; disabled: boolean }]>([
    ['ready', 'unstuck', state(), { text: 'ส่งคำสั่ง !unstuck', disabled: false }],
    ['sending !bug counts as unstuck', 'unstuck', state({ sending: '!bug' }), { text: 'กำลังส่ง...', disabled: true }],
    ['another command sending', 'kill', state({ sending: '!unstuck' }), { text: 'ส่งคำสั่ง !kill', disabled: true }],
    ['a 75 s kill cooldown', 'kill', state({ status: status({ cooldowns: { kill: 75, unstuck: 0 } }) }), { text: 'คูลดาวน์ 1 นาที 15 วิ', disabled: true }],
    ['armed', 'kill', state({ killArmed: true }), { text: '⚠ ยืนยันฆ่าตัวละคร?', disabled: false }],
    ['no status yet', 'kill', state({ status: null }), { text: 'ส่งคำสั่ง !kill', disabled: false }]
  ])('%s', (_name, action, s, expected) => {
    expect(sendButton(action, s)).toMatchObject(expected);
  });

  it('reads a pending 7.25 s as 7.3', () => {
    expect(countdownLine({ action: 'unstuck', remainingSec: 7.25 })).toBe('⏱ กำลังนับถอยหลังคำสั่ง !unstuck / !bug — เหลืออีก 7.3 วินาที');
    expect(countdownLine({ action: 'kill', remainingSec: 3 })).toBe('⏱ กำลังนับถอยหลังคำสั่ง !kill — เหลืออีก 3.0 วินาที');
  });

  it.each([
    [status(), false, true, 'พบตัวละครในเซิร์ฟเวอร์ พร้อมส่งคำสั่ง'],
    [status({ hasLiveDino: false }), true, false, 'ออนไลน์ในเซิร์ฟ (ต้องเกิดตัวไดโนเสาร์ก่อนใช้คำสั่ง)'],
    [null, true, true, 'ออนไลน์ในเซิร์ฟ (ต้องเกิดตัวไดโนเสาร์ก่อนใช้คำสั่ง)'],
    [null, false, false, 'ยังไม่ได้เข้าเซิร์ฟเวอร์เกม']
  ])('live line %#', (s, inServer, ready, text) => {
    expect(liveLine(s, inServer)).toEqual({ ready, text });
  });
});

function deferred<T>() {
  let resolve!: (v: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

describe('status writes', () => {
  it('skips a poll while one runs and drops an answer older than the newest taken', async () => {
    const polls: Array<ReturnType<typeof deferred<{ ok: true; data: CommandStatus }>>> = [];
    const send = deferred<RunCommandResult>();
    const s = initialCommandsState();
    const ctl = new InGameCommands(s, {
      token: () => 'tok',
      fetchStatus: () => {
        const d = deferred<{ ok: true; data: CommandStatus }>();
        polls.push(d);
        return d.promise;
      },
      run: () => send.promise,
      copy: async () => true
    });
    void ctl.refresh();
    void ctl.refresh();
    expect(polls).toHaveLength(1);

    ctl.opened();
    const running = ctl.run('!unstuck');
    const counting = status({ pending: { action: 'unstuck', remainingSec: 9.5 }, cooldowns: { kill: 0, unstuck: 25 } });
    send.resolve({ ok: true, message: 'รับคำสั่งแล้ว', inGameNotice: true, status: counting });
    await Promise.resolve();
    await Promise.resolve();
    expect(s.status).toEqual(counting);
    polls[0].resolve({ ok: true, data: status() }); // asked before the send: stale
    await running;
    expect(s.status).toEqual(counting);
    expect(s.alert).toEqual({ ok: true, text: 'รับคำสั่งแล้ว' });
    expect(s.sending).toBeNull();
  });

  it('the first !kill only arms; the second sends; opening again disarms', async () => {
    const sent: string[] = [];
    const s = initialCommandsState();
    const ctl = new InGameCommands(s, {
      token: () => 'tok',
      fetchStatus: async () => ({ ok: false, error: 'x' }),
      run: async (_t, c) => {
        sent.push(c);
        return { ok: false, error: 'กรุณารออีก 20 วินาที', status: null };
      },
      copy: async () => true
    });
    await ctl.run('!kill');
    expect([s.killArmed, sent]).toEqual([true, []]);
    ctl.opened();
    expect(s.killArmed).toBe(false);
    await ctl.run('!kill');
    await ctl.run('!kill');
    expect([s.killArmed, sent, s.alert]).toEqual([false, ['!kill'], { ok: false, text: 'กรุณารออีก 20 วินาที' }]);
  });
});
