// The performance timer as the server pushes it (GradePc/timer, GradeH5/timer): the time given, whether it
// runs and how long it has run when the push left. The count goes on from this page's own clock.
import { computed, onBeforeUnmount, reactive, ref } from 'vue';
import { sameId } from './format.js';

// The warning colour: the last fifth of the time, at most the last 30 seconds.
export const warnFrom = (seconds) => Math.min(30, Math.ceil(seconds / 5));

export function clockText(ms) {
  const s = Math.ceil(Math.abs(ms) / 1000);
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
}

export function useTimer(acid) {
  const timer = reactive({ seconds: 0, running: false, elapsed_ms: 0, player_id: '', at: 0 });
  const now = ref(Date.now());
  let tick = 0;
  const follow = () => {
    clearInterval(tick);
    if (timer.running) tick = setInterval(() => (now.value = Date.now()), 200);
  };
  onBeforeUnmount(() => clearInterval(tick));

  function onTimer(msg) {
    if (msg.code !== 0 || !msg.data || !sameId(msg.data.acid, acid())) return;
    const d = msg.data;
    Object.assign(timer, { seconds: Number(d.seconds) || 0, running: !!d.running, elapsed_ms: Number(d.elapsed_ms) || 0, player_id: String(d.player_id ?? ''), at: Date.now() });
    now.value = timer.at;
    follow();
  }

  const on = computed(() => timer.seconds > 0);
  const left = computed(() => timer.seconds * 1000 - (timer.elapsed_ms + (timer.running ? Math.max(0, now.value - timer.at) : 0)));
  // 'ok', 'warn' near the end, 'over' past it.
  const phase = computed(() => (left.value < 0 ? 'over' : left.value <= warnFrom(timer.seconds) * 1000 ? 'warn' : 'ok'));
  const text = computed(() => (phase.value === 'over' ? `超时 ${clockText(left.value)}` : clockText(left.value)));
  return { timer, on, left, phase, text, onTimer };
}
