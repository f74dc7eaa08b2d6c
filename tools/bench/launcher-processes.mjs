// The launcher of a whole-program session on /proc: its process (found by the session's data
// folder) and the CPU time of its threads or of it and its child processes (the web engine's).
import { readFileSync, readdirSync, readlinkSync } from 'node:fs';
import { basename } from 'node:path';

import { LAUNCHER } from '../../tests/program/harness.mjs';

export const TICKS_PER_SECOND = 100; // USER_HZ on Linux

// utime + stime and the parent of a /proc stat line; comm may hold spaces and parentheses.
function parseStat(stat) {
  const comm = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return { comm, ppid: Number(fields[1]), ticks: Number(fields[11]) + Number(fields[12]) };
}

/** The launcher process of this session: the one started with its data folder. */
export function launcherPid(dataDir) {
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (basename(readlinkSync(`/proc/${entry}/exe`)) !== basename(LAUNCHER)) continue;
      const env = readFileSync(`/proc/${entry}/environ`, 'latin1').split('\0');
      if (env.includes(`ZORAVIN_APP_DATA_DIR=${dataDir}`)) return Number(entry);
    } catch {
      /* gone or not ours */
    }
  }
  throw new Error('launcher process not found');
}

/** CPU ticks (user + system) of every thread of a process: tid -> { comm, ticks }. */
export function threadTimes(pid) {
  const out = new Map();
  for (const tid of readdirSync(`/proc/${pid}/task`)) {
    try {
      const { comm, ticks } = parseStat(readFileSync(`/proc/${pid}/task/${tid}/stat`, 'latin1'));
      out.set(Number(tid), { comm, ticks });
    } catch {
      /* thread ended */
    }
  }
  return out;
}

/** CPU ticks of a process and all its descendants: pid -> { comm, ticks }. */
export function processTreeTimes(root) {
  const all = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      all.set(Number(entry), parseStat(readFileSync(`/proc/${entry}/stat`, 'latin1')));
    } catch {
      /* ended */
    }
  }
  const out = new Map();
  const inTree = (pid) => {
    for (let p = pid, hops = 0; p > 1 && hops < 64; p = all.get(p)?.ppid ?? 0, hops++) if (p === root) return true;
    return false;
  };
  for (const [pid, info] of all) if (inTree(pid)) out.set(pid, info);
  return out;
}
