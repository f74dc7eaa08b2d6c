// The sidebar's voice dot, following the voice session's store.
export interface VoiceLike {
  conn?: unknown;
  pttHeld?: unknown;
  subscribe(run: (value: unknown) => void): () => void;
}

export interface VoiceDot {
  live: boolean;
  speaking: boolean;
  title: string;
}

export function voiceDot(session: { conn?: unknown; pttHeld?: unknown } | null | undefined): VoiceDot {
  const live = session?.conn === 'live';
  const speaking = live && session?.pttHeld === true;
  return { live, speaking, title: speaking ? 'กำลังส่งเสียงพูด' : 'เชื่อมต่อระบบเสียงแล้ว' };
}

/** Calls onDot with the dot now and after each change; returns the stop function. */
export function watchVoiceDot(session: VoiceLike, onDot: (dot: VoiceDot) => void): () => void {
  let last = '';
  return session.subscribe(() => {
    const dot = voiceDot(session);
    const key = `${dot.live}:${dot.speaking}`;
    if (key === last) return;
    last = key;
    onDot(dot);
  });
}
