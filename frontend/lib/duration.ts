// Durations as Thai text, long ("1 ชั่วโมง 5 นาที") or short ("1 ชม. 5 นาที").

export function formatDuration(seconds: number, short = false): string {
  const n = Number.isFinite(seconds) ? Math.max(0, Math.ceil(seconds)) : 0;
  if (n === 0) return '';
  const h = Math.floor(n / 3600);
  const m = Math.floor((n % 3600) / 60);
  const s = n % 60;
  if (!short) {
    const parts: string[] = [];
    if (h > 0) parts.push(`${h} ชั่วโมง`);
    if (m > 0) parts.push(`${m} นาที`);
    if (s > 0) parts.push(`${s} วินาที`);
    return parts.join(' ');
  }
  if (h > 0) {
    if (m > 0) return `${h} ชม. ${m} นาที`;
    if (s > 0) return `${h} ชม. ${s} วิ`;
    return `${h} ชม.`;
  }
  if (m > 0 && s > 0) return `${m} นาที ${s} วิ`;
  if (m > 0) return `${m} นาที`;
  return `${s} วิ`;
}
