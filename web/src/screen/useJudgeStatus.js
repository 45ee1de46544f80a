// The judges' status as the server pushes it (GradePc/judgeStatus), and what the strip says while
// scoring is open: who has not scored the player on stage yet, by the names the judges' cards show
// ("等待：王老师、李老师"), then that
// scoring is complete. Whether a judge scored comes from the score records the screen shows; the push
// adds whether the judge's terminal is there.
import { computed, reactive } from 'vue';
import { sameId } from '../live/format.js';

export function useJudgeStatus(conn, on, { show, acid }) {
  const status = reactive({ acid: '', judges: [] });
  // Asks for the activity's status, which the server then pushes to this screen's room as it changes.
  const follow = () => acid.value && conn.send('GradePc', 'judgeStatus', { acid: acid.value });
  on('GradePc/judgeStatus', (msg) => {
    if (msg.code !== 0 || !msg.data || !sameId(msg.data.acid, acid.value)) return;
    status.acid = String(msg.data.acid);
    status.judges = Array.isArray(msg.data.judges) ? msg.data.judges : [];
  });

  const devicesOf = (id) => {
    const found = status.judges.find((j) => sameId(j.judges_id, id));
    return found ? Number(found.devices) || 0 : null;
  };
  // {waiting: [{id, label, offline}], complete}, each judge named as on the cards.
  const strip = computed(() => {
    const scored = new Set(show.logs.filter((l) => String(l.score ?? '') !== '').map((l) => String(l.judges_id)));
    const waiting = show.judges
      .map((j) => ({ id: String(j.id), label: j.info || `评委${j.id}`, offline: devicesOf(j.id) === 0 }))
      .filter((j) => !scored.has(j.id));
    return { waiting, complete: show.judges.length > 0 && waiting.length === 0 };
  });
  return { status, strip, follow };
}
