// The judge page's look: the activity's judge appearance records, read once per activity, with the
// colours drawn on the white player card and the submit button kept readable.
import { computed } from 'vue';
import { SKIN, loadLiveLook, readableOn } from '../live/appearance.js';
import { useLook } from '../live/useLook.js';

// The records come over the live line: a phone on the venue network has no organiser session.
export function useJudgeLook(conn, rankShown) {
  const { look, load, set, stale, vars } = useLook({
    main: SKIN.h5,
    rank: SKIN.h5Rank,
    sheet: 'h5',
    read: (acid) => loadLiveLook(conn, acid, 'h5'),
  });

  // Resolves to an error text, or '' when the look is there.
  async function loadLook(acid) {
    if (look.acid === acid) return '';
    try {
      const records = await load(acid);
      if (records) set(acid, records[0], records[1]);
      return '';
    } catch (e) {
      return `外观读取失败：${e.message}`;
    }
  }
  // The next loadLook reads the records again, and a read under way now is not shown.
  function forget() {
    look.acid = '';
    stale();
  }

  // The ranking tab has its own appearance record, backgrounds included.
  const style = computed(() => {
    const all = vars(rankShown(), ['bg_vertical', 'bg_horizontal']);
    // The player card is white: its text colours are kept readable there.
    for (const key of ['--skin-player_title_color', '--skin-player_content_color']) {
      if (all[key]) all[key] = readableOn(all[key], '#ffffff');
    }
    // The submit button's colour is darkened as far as its text needs (the stock orange is too light).
    const buttonText = all['--skin-button_font_color'] || '#ffffff';
    all['--skin-button_color'] = readableOn(all['--skin-button_color'] || '#ff9631', buttonText);
    return all;
  });

  return { loadLook, forget, style };
}
