// An activity's two appearance records for one page (its main view and its ranking view) as CSS custom
// properties, and the page's custom style sheet, removed when the page goes away.
import { onBeforeUnmount, reactive } from 'vue';
import { loadSkin, removeStyleSheet, skinVars } from './appearance.js';

// read(acid): resolves to {name, main, rank}; by default the management API's records (the preview).
export function useLook({ main, rank, sheet, read }) {
  const look = reactive({ main: null, rank: null, acid: '' });
  onBeforeUnmount(() => removeStyleSheet(sheet));

  // Both records of the activity, read but not yet shown (see set); null when a later read has started
  // or the records were declared stale since. Refresh notices in quick succession start reads that can
  // finish out of order, and a read begun before a change must not be shown after the notice of it.
  let reads = 0;
  const readRecords = read || (async (acid) => {
    const [mainRecord, rankRecord] = await Promise.all([loadSkin(acid, main), loadSkin(acid, rank)]);
    return { main: mainRecord, rank: rankRecord };
  });
  // [main, rank, name] of the activity, or null when out of date.
  async function load(acid) {
    const ticket = ++reads;
    const found = await readRecords(acid);
    return ticket === reads ? [found.main, found.rank, found.name || ''] : null;
  }
  // The records changed: reads still under way are out of date.
  const stale = () => ++reads;

  // The variables: --skin-<column> of the main record, --skin-rank-<column> of the ranking record, whose
  // backgrounds stand in for the main ones while the ranking is shown.
  function vars(rankShown, backgrounds) {
    const ranked = skinVars(look.rank, 'rank-');
    const all = { ...skinVars(look.main), ...ranked };
    if (rankShown) {
      for (const bg of backgrounds) if (ranked[`--skin-rank-${bg}`]) all[`--skin-${bg}`] = ranked[`--skin-rank-${bg}`];
    }
    return all;
  }

  function set(acid, mainRecord, rankRecord) {
    look.main = mainRecord;
    look.rank = rankRecord;
    look.acid = acid;
  }

  return { look, load, set, stale, vars };
}
