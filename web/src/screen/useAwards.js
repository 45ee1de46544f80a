// The awards of a round on the big screen: the server keeps the step (GradePc/awards) and pushes it to
// every big screen of the activity, so two screens, the management page's preview and the phones' results
// stay in step. A screen receives only the places already revealed.
import { reactive } from 'vue';
import { sameId } from '../live/format.js';

const empty = { active: false, grade_id: '', grade_name: '', activity: '', places: 3, step: 0, steps: 0, shown: [] };

// send(type, members): a big-screen command for the activity; say: a note to the operator.
export function useAwards(acid, send, say) {
  const awards = reactive({ ...empty });

  function onAwards(msg) {
    if (msg.code !== 0) return say(msg.msg || '颁奖操作失败');
    const data = msg.data;
    if (!data || !sameId(data.acid, acid.value)) return;
    Object.assign(awards, empty, data, { shown: Array.isArray(data.shown) ? data.shown : [] });
  }

  return {
    awards,
    onAwards,
    follow: () => acid.value && send('awards', {}),
    start: (gradeId, places) => send('awards', { action: 'start', grade_id: String(gradeId), places: String(places) }),
    // One place forward or back; false when no awards are under way (the key keeps its own meaning).
    move(delta) {
      if (!awards.active) return false;
      send('awards', { action: delta > 0 ? 'next' : 'back' });
      return true;
    },
    end: () => awards.active && send('awards', { action: 'end' }),
  };
}
