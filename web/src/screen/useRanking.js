// The round's ranking on the big screen: the server's result, each player's movement since the ranking as
// it stood when the player now on stage came on, and a long ranking shown a page at a time, turning by
// itself. How many pages there are is the ranking view's to say (setPages): it depends on the screen.
import { computed, onBeforeUnmount, reactive, ref } from 'vue';
import { hasResult, sameId } from '../live/format.js';

const RANK_TURN_MS = 10000;

export function useRanking({ acid, show, roundGone, onError }) {
  const ranking = reactive({ rows: [], info: null, grade_id: '' });
  const page = ref(0);
  let timer = 0;
  onBeforeUnmount(() => clearInterval(timer));

  const info = computed(() => (sameId(ranking.grade_id, show.grade_id) ? ranking.info : null));
  const pageCount = ref(1);
  const pages = computed(() => pageCount.value);
  const setPages = (n) => (pageCount.value = Math.max(1, n));
  const shownPage = computed(() => Math.min(page.value, pages.value - 1));

  // The ranking before the player on stage was scored: {stage, ranks: player id -> {rank, scored}}.
  let baseline = null;
  const stageKey = () => `${show.grade_id}|${show.player_id}`;
  const ranksNow = () =>
    Object.fromEntries(ranking.rows.map((r) => [String(r.player_id), { rank: r.place ?? r.rank, scored: hasResult(r) }]));
  function keepBaseline() {
    if (baseline?.stage === stageKey() || !sameId(ranking.grade_id, show.grade_id)) return;
    baseline = { stage: stageKey(), ranks: ranksNow() };
  }
  // player id -> {kind: up | down | same | new, by}.
  const moves = computed(() => {
    const now = ranksNow();
    const before = baseline?.ranks || {};
    const out = {};
    for (const [id, { rank, scored }] of Object.entries(now)) {
      const was = before[id];
      if (!scored) out[id] = { kind: 'same', by: 0 };
      else if (!was || !was.scored) out[id] = { kind: 'new', by: 0 };
      else if (was.rank > rank) out[id] = { kind: 'up', by: was.rank - rank };
      else if (was.rank < rank) out[id] = { kind: 'down', by: rank - was.rank };
      else out[id] = { kind: 'same', by: 0 };
    }
    return out;
  });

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

  function onRank(msg) {
    // A round deleted meanwhile cannot be ranked; the banner already says why.
    if (msg.code !== 0 && roundGone.value) return;
    if (!onError(msg) || !msg.data) return;
    ranking.rows = Array.isArray(msg.data.rank) ? msg.data.rank : [];
    ranking.info = msg.data.player_info || null;
    ranking.grade_id = String(show.grade_id);
    keepBaseline();
  }

  return { ranking, info, pages, setPages, shownPage, moves, turn, fromStart, stopTurning, onRank };
}
