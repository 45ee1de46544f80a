// The big screen's look: the activity's name and its two big-screen appearance records. In the appearance
// editor's preview the records are the editor's unsaved ones, posted to this page as they change.
import { computed, onBeforeUnmount, ref } from 'vue';
import { call as callApi } from '../lib/api.js';
import { SKIN } from '../live/appearance.js';
import { useLook } from '../live/useLook.js';

// rankShown(): the ranking is on screen; showView(name): the preview shows the view being edited.
export function useScreenLook({ acid, preview, rankShown, showView, say }) {
  const { look, load, set, vars } = useLook({ main: SKIN.pc, rank: SKIN.pcRank, sheet: 'pc' });
  const activityName = ref('');
  const style = computed(() => vars(rankShown(), ['bg_horizontal']));

  async function loadLook() {
    const id = acid.value;
    try {
      const [detail, records] = await Promise.all([callApi('active/detail', { acid: id }), load(id)]);
      if (id !== acid.value) return;
      activityName.value = detail.data?.active_name || '';
      // A preview shows the editor's record, which it posts; the stored one is older.
      if (preview) return;
      if (records) set(id, ...records);
    } catch (e) {
      say(`外观读取失败：${e.message}`);
    }
  }

  // The editor's unsaved record, shown at once.
  function onPreviewMessage(event) {
    if (event.origin !== location.origin || event.data?.type !== 'grade-skin') return;
    const { cate, record } = event.data;
    if (cate === SKIN.pc) {
      look.main = record;
      showView('stage');
    } else if (cate === SKIN.pcRank) {
      look.rank = record;
      showView('rank');
    }
  }
  function followEditor() {
    window.addEventListener('message', onPreviewMessage);
    window.parent?.postMessage({ type: 'grade-preview-ready' }, location.origin);
  }
  onBeforeUnmount(() => window.removeEventListener('message', onPreviewMessage));

  return { activityName, style, loadLook, followEditor };
}
