// The big screen's look: the activity's name and its two big-screen appearance records. In the appearance
// editor's preview the records are the editor's unsaved ones, posted to this page as they change.
import { computed, onBeforeUnmount, ref } from 'vue';
import { call as callApi } from '../lib/api.js';
import { SKIN, loadLiveLook } from '../live/appearance.js';
import { useLook } from '../live/useLook.js';

// rankShown(): the ranking is on screen; showView(name): the preview shows the view being edited. The show
// reads its look over the live line (conn), which needs no organiser session; the preview, inside the
// management page, reads the activity's name there.
export function useScreenLook({ conn, acid, preview, rankShown, showView, say }) {
  const { look, load, set, vars } = useLook({
    main: SKIN.pc,
    rank: SKIN.pcRank,
    sheet: 'pc',
    read: preview
      ? async (id) => ({ name: (await callApi('active/detail', { acid: id })).data?.active_name || '' })
      : (id) => loadLiveLook(conn, id, 'pc'),
  });
  const activityName = ref('');
  const style = computed(() => vars(rankShown(), ['bg_horizontal']));

  // Read again at every (re)opening of the line; before that there is nothing to read it with.
  async function loadLook() {
    const id = acid.value;
    if (!id || (!preview && !conn.isOpen)) return;
    try {
      const records = await load(id);
      if (id !== acid.value || !records) return;
      activityName.value = records[2];
      // A preview shows the editor's record, which it posts; the stored one is older.
      if (!preview) set(id, records[0], records[1]);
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
