#!/usr/bin/env node
// Idle CPU of the real launcher on a private Xvfb display, with the overlay threads running and a
// push-to-talk key bound: user + system time of the whole process over an idle period, and the
// part of it spent by the threads the launcher starts itself (the hotkey, watcher and
// push-to-talk threads and the X helpers), told apart from the toolkit's threads, which name
// themselves. Usage: node tools/bench/launcher-idle-cpu.mjs [seconds]
import { startLauncher } from '../../tests/program/harness.mjs';
import { TICKS_PER_SECOND, launcherPid, threadTimes } from './launcher-processes.mjs';

const SECONDS = Number(process.argv[2] ?? 10);
const delay = (ms) => new Promise((r) => setTimeout(r, ms));

const s = await startLauncher();
try {
  const pid = launcherPid(s.dataDir);
  const bound = await s.invoke('bind_talk_key', { accelerator: 'KeyN' });
  if (!bound.ok) throw new Error(`bind_talk_key: ${bound.error}`);
  await delay(3000); // let the page and the threads settle
  const before = threadTimes(pid);
  await delay(SECONDS * 1000);
  const after = threadTimes(pid);
  const mainComm = after.get(pid)?.comm;
  let total = 0;
  let own = 0;
  for (const [tid, { comm, ticks }] of after) {
    const used = ticks - (before.get(tid)?.ticks ?? 0);
    total += used;
    // Threads the launcher starts keep the process's name; the main thread runs the toolkit.
    if (tid !== pid && comm === mainComm) own += used;
    if (process.env.BENCH_VERBOSE && used > 0) console.log(`  thread ${tid} ${comm}: ${used * 10} ms`);
  }
  const ms = (ticks) => (ticks * 1000) / TICKS_PER_SECOND;
  const pct = (ticks) => (ms(ticks) / (SECONDS * 10)).toFixed(3);
  console.log(`launcher (whole process): ${ms(total).toFixed(0)} ms CPU in ${SECONDS} s (${pct(total)}% of one core)`);
  console.log(`launcher (its own threads): ${ms(own).toFixed(0)} ms CPU in ${SECONDS} s (${pct(own)}% of one core)`);
  const goal = 0.1;
  const met = Number(pct(own)) <= goal ? 'met' : 'not met';
  console.log(`SUMMARY idle CPU of the launcher's own threads, key bound: ${pct(own)}% of one core, goal <= ${goal}%: ${met}`);
} finally {
  await s.stop();
}
