// The sidebar's voice dot, read from the voice session. The session may offer a store-style
// subscribe; when it does not, its fields are sampled so the dot still follows it.
export interface VoiceLike {
  conn?: unknown;
  pttHeld?: unknown;
  subscribe?: (run: (value: unknown) => void) => (() => void) | { unsubscribe(): void };
}

export interface VoiceDot {
  live: boolean;
  speaking: boolean;
  title: string;
}

export const VOICE_SAMPLE_MS = 500;

export function voiceDot(session: VoiceLike | null | undefined): VoiceDot {
  const live = session?.conn === 'live';
  const speaking = live && session?.pttHeld === true;
  return { live, speaking, title: speaking ? 'กำลังส่งเสียงพูด' : 'เชื่อมต่อระบบเสียงแล้ว' };
}

/** Calls onDot with the dot now and after each change; returns the stop function. */
export function watchVoiceDot(session: VoiceLike, onDot: (dot: VoiceDot) => void): () => void {
  let last = '';
  const emit = () => {
    const dot = voiceDot(session);
    const key = `${dot.live}:${dot.speaking}`;
    if (key === last) return;
    last = key;
    onDot(dot);
  };
  emit();
  if (typeof session.subscribe === 'function') {
    const handle = session.subscribe(() => emit());
    return () => (typeof handle === 'function' ? handle() : handle?.unsubscribe());
  }
  const timer = setInterval(emit, VOICE_SAMPLE_MS);
  return () => clearInterval(timer);
}
