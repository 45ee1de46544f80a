// The big screen's show options. The judges' strip and the step-by-step reveal belong to the activity and
// are kept by the server, which pushes them (GradePc/screenOptions) to every big screen of the activity
// with the reveal's progress, so that all of them show the same; this screen remembers the last it saw
// and hands it back to a server that has restarted without any. The audience's vote QR code (when the
// activity's setting shows it) is this screen's own: Q hides it here only.
import { reactive, watch } from 'vue';
import { sameId } from '../live/format.js';
import { readJson, writeJson } from '../live/storage.js';

const KEY = 'grade.screen.options';
const defaults = { strip: true, reveal: false, qr: true };
const shared = ['strip', 'reveal'];

// send(type, members): a big-screen command for the activity (false when the line is down).
export function useScreenOptions(acid, send) {
  const options = reactive({ ...defaults });
  // How far the reveal of the stage whose scoring closed last has gone: {grade_id, player_id, step}.
  const progress = reactive({ grade_id: '', player_id: '', step: 0 });
  const keep = () => acid.value && writeJson(KEY, { ...readJson(KEY), [acid.value]: { ...options } });

  watch(
    acid,
    (id) => {
      Object.assign(options, defaults, id ? readJson(KEY)[id] : null);
      Object.assign(progress, { grade_id: '', player_id: '', step: 0 });
    },
    { immediate: true },
  );

  // After the show's answer (this screen is in the activity's room): the server's choices, or, when it has
  // none since its start, those this screen remembers (a screen that remembers none only asks).
  function follow() {
    if (!acid.value) return;
    const kept = readJson(KEY)[acid.value];
    if (!kept) return send('screenOptions', {});
    send('screenOptions', { seed: '1', strip: kept.strip === false ? '0' : '1', reveal: kept.reveal ? '1' : '0' });
  }

  function onOptions(msg) {
    const data = msg.data;
    if (msg.code !== 0 || !data || !sameId(data.acid, acid.value)) return;
    for (const name of shared) if (typeof data[name] === 'boolean') options[name] = data[name];
    const step = data.step || {};
    Object.assign(progress, { grade_id: String(step.grade_id ?? ''), player_id: String(step.player_id ?? ''), step: Number(step.step) || 0 });
    keep();
  }

  function toggle(name) {
    if (!shared.includes(name)) {
      options[name] = !options[name];
      keep();
      return;
    }
    // Shown once the server has it, on every screen at once.
    send('screenOptions', { [name]: options[name] ? '0' : '1' });
  }

  // The next step of the reveal of that stage, on every screen.
  const advance = (gradeId, playerId) => send('screenOptions', { advance: '1', grade_id: String(gradeId), player_id: String(playerId) });

  return { options, progress, follow, onOptions, toggle, advance };
}
