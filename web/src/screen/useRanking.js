// The round's ranking on the big screen: the server's ranking, the count of scores per player (so that
// unscored players read as such), and a long ranking shown a page at a time, turning by itself.
import { computed, onBeforeUnmount, reactive, ref } from 'vue';
import { call as callApi } from '../lib/api.js';
import { sameId } from '../live/format.js';

const RANK_PAGE = 8;
const RANK_TURN_MS = 10000;

export function useRanking({ acid, show, roundGone, onError }) {
  const ranking = reactive({ rows: [], info: null, grade_id: '', counts: null });
  const page = ref(0);
  let timer = 0;
  onBeforeUnmount(() => clearInterval(timer));

  const info = computed(() => (sameId(ranking.grade_id, show.grade_id) ? ranking.info : null));
  const pages = computed(() => Math.max(1, Math.ceil(ranking.rows.length / RANK_PAGE)));
  const shownPage = computed(() => Math.min(page.value, pages.value - 1));
  const rows = computed(() => ranking.rows.slice(shownPage.value * RANK_PAGE, (shownPage.value + 1) * RANK_PAGE));

  // PageUp/PageDown turn at once; the next turn by itself is a full period later.
  function turn(delta) {
    page.value = (shownPage.value + delta + pages.value) % pages.value;
    startTurning();
  }
  function startTurning() {
    clearInterval(timer);
    timer = setInterval(() => turn(1), RANK_TURN_MS);
  }
  const stopTurning = () => clearInterval(timer);
  function fromStart() {
    page.value = 0;
    startTurning();
  }

  // The ranking gives no count of scores: the management API adds it, so that players nobody scored (or
  // with too few scores for the rule) read as such rather than as 0. Without it totals show as they are.
  let countsFor = 0;
  async function loadCounts() {
    const mine = ++countsFor;
    try {
      const list = (await callApi('gradeLog/keptRank', { acid: acid.value, grade_id: String(show.grade_id) })).data || [];
      if (mine === countsFor) ranking.counts = Object.fromEntries(list.map((r) => [String(r.player_id), Number(r.num)]));
    } catch {
      if (mine === countsFor) ranking.counts = null;
    }
  }

  function onRank(msg) {
    // A round deleted meanwhile cannot be ranked; the banner already says why.
    if (msg.code !== 0 && roundGone.value) return;
    if (!onError(msg) || !msg.data) return;
    ranking.rows = Array.isArray(msg.data.rank) ? msg.data.rank : [];
    ranking.info = msg.data.player_info || null;
    ranking.grade_id = String(show.grade_id);
    loadCounts();
  }

  return { ranking, info, pages, shownPage, rows, turn, fromStart, stopTurning, onRank };
}
