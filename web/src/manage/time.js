// Times travel as Unix seconds in decimal text; date-time pickers speak local "YYYY-MM-DDTHH:mm".
const pad = (n) => String(n).padStart(2, '0');

export function toPicker(seconds) {
  const n = Number(seconds);
  if (!seconds || !Number.isFinite(n)) return '';
  const d = new Date(n * 1000);
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}T${pad(d.getHours())}:${pad(d.getMinutes())}`;
}

export function fromPicker(value) {
  if (!value) return '';
  const ms = new Date(value).getTime();
  return Number.isFinite(ms) ? String(Math.floor(ms / 1000)) : '';
}

export function formatTime(seconds) {
  const n = Number(seconds);
  if (!seconds || !Number.isFinite(n) || n <= 0) return '—';
  const d = new Date(n * 1000);
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())} ${pad(d.getHours())}:${pad(d.getMinutes())}`;
}

// The time state the list filter uses: before the start, between, after the end (comparisons strict).
export function timeState(active, now = Date.now() / 1000) {
  const begin = Number(active.begin_time);
  const end = Number(active.end_time);
  if (begin > now) return { key: '0', label: '未开始' };
  if (begin < now && end > now) return { key: '1', label: '进行中' };
  if (end < now) return { key: '2', label: '已结束' };
  return { key: '', label: '—' };
}

// A moment of a change, to the second: a judge's score and its correction often fall in one minute.
export function formatMoment(seconds) {
  const n = Number(seconds);
  if (!seconds || !Number.isFinite(n) || n <= 0) return '—';
  return `${formatTime(n)}:${pad(new Date(n * 1000).getSeconds())}`;
}

// The end of a time range picked to the minute: the whole chosen minute counts.
export function untilPicker(value) {
  const start = fromPicker(value);
  return start === '' ? '' : String(Number(start) + 59);
}
