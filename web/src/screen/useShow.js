// The show as the big screen drives it: the activity's rounds, players and judges, the player on stage,
// the round's scoring state, the judges' scores as they arrive and the total. Commands go out on the live
// line; the server's pushes come back to every big screen of the activity.
import { computed, reactive, ref } from 'vue';
import { applyStyleSheet } from '../live/appearance.js';
import { droppedScores, hasResult, pauseText, resultText, sameId, scoringOpen } from '../live/format.js';
import { remember, remembered } from '../live/screenMemory.js';
import { ORGANISER_REQUIRED, requireSignIn } from '../lib/organiser.js';

const listOr = (value) => (Array.isArray(value) ? value : []);

// online: the line is up (or a preview); say: a note to the operator.
export function useShow(conn, { acid, online, say }) {
  const show = reactive({
    loaded: false,
    grade_id: '',
    player_id: '',
    grades: [],
    players: [],
    judges: [],
    logs: [],
    setting: {},
    pause: '0',
    total: '',
    // The server's result row of the player on stage (total, state), when it sent one.
    result: null,
  });
  // Scoring was open when the server went down: its restart forgot that, and the screen says so.
  const interrupted = ref(false);

  const grade = computed(() => show.grades.find((g) => sameId(g.id, show.grade_id)) || null);
  const player = computed(() => show.players.find((p) => sameId(p.id, show.player_id)) || null);
  const playerIndex = computed(() => show.players.findIndex((p) => sameId(p.id, show.player_id)));
  const gradeIndex = computed(() => show.grades.findIndex((g) => sameId(g.id, show.grade_id)));
  // The round on stage was deleted on the management page: nothing can go on in it.
  const roundGone = computed(() => show.loaded && show.grade_id !== '' && !grade.value);
  const marks = computed(() => droppedScores(show.logs, show.setting));
  const panel = computed(() =>
    show.judges.map((j) => {
      const log = show.logs.find((l) => sameId(l.judges_id, j.id));
      return { id: String(j.id), name: j.info || `评委${j.id}`, score: log ? log.score : '', mark: marks.value[String(j.id)] || '' };
    }),
  );
  const scoredCount = computed(() => show.logs.filter((l) => String(l.score ?? '') !== '').length);
  const open = computed(() => !roundGone.value && scoringOpen(show.pause, show.setting));
  const stateText = computed(() => {
    if (!online.value) return '连接已断开';
    if (roundGone.value) return '场次已删除';
    return pauseText(show.pause, show.setting, scoredCount.value > 0);
  });
  const stageResult = computed(() => (show.result && sameId(show.result.player_id, show.player_id) ? show.result : { total: show.total }));
  const totalShown = computed(() => resultText(stageResult.value, show.setting));
  const totalReady = computed(() => totalShown.value !== '' && hasResult(stageResult.value));

  let restoring = false;
  let checkPlayer = false;

  function sendIni() {
    if (!acid.value) return;
    restoring = true;
    conn.send('GradePc', 'ini', { acid: acid.value });
  }

  function command(type, params) {
    if (!conn.send('GradePc', type, { acid: acid.value, ...params })) say('与服务器的连接已断开，操作没有发出；连接恢复后请再按一次');
  }

  // After a server restart the live state is gone and the server falls back to the first round (an id it
  // took itself, sent as a number). Put back the round and player this screen was showing.
  function restore(data) {
    restoring = false;
    const kept = remembered();
    const lost = typeof data.grade_id === 'number' || data.grade_id === '';
    if (lost && sameId(kept.acid, acid.value) && kept.pause === '1' && String(data.pause) !== '1') interrupted.value = true;
    const differs = !sameId(kept.grade_id, data.grade_id) || !sameId(kept.player_id, data.player_id);
    const known = listOr(data.grade_list).some((g) => sameId(g.id, kept.grade_id));
    if (lost && differs && sameId(kept.acid, acid.value) && known) {
      checkPlayer = true;
      if (kept.player_id) command('switchPlayer', { grade_id: String(kept.grade_id), player_id: String(kept.player_id) });
      else command('switchGrade', { grade_id: String(kept.grade_id) });
    }
  }

  function applyShow(data, type) {
    if (!data || typeof data !== 'object') {
      say('活动设置读取失败');
      return;
    }
    if (data.grade_setting && !sameId(data.grade_setting.acid, acid.value)) return;
    if (restoring && type === 'ini') restore(data);
    show.grade_id = data.grade_id ?? '';
    show.player_id = data.player_id ?? '';
    show.grades = listOr(data.grade_list);
    show.players = listOr(data.player_list);
    show.judges = listOr(data.grade_judges);
    show.logs = listOr(data.grade_log);
    show.setting = data.grade_setting || {};
    show.pause = String(data.pause ?? '0');
    show.total = data.total ?? '';
    show.result = data.result && typeof data.result === 'object' ? data.result : null;
    show.loaded = true;
    applyStyleSheet('pc', show.setting.pc || '');
    if (checkPlayer && type === 'switchPlayer') {
      checkPlayer = false;
      // The remembered player left the round meanwhile: show the round from its first player.
      if (show.players.length && !player.value) command('switchGrade', { grade_id: String(show.grade_id) });
    }
    remember({ acid: acid.value, grade_id: String(show.grade_id), player_id: String(show.player_id), pause: show.pause });
    closeGoneRound();
    if (show.grade_id !== '' && !roundGone.value) command('rank', { grade_id: String(show.grade_id) });
  }

  // Scoring left open in a deleted round would take judges' scores for it: close it once.
  let closedGone = '';
  function closeGoneRound() {
    if (!roundGone.value || show.pause !== '1' || closedGone === String(show.grade_id)) return;
    closedGone = String(show.grade_id);
    command('start', { grade_id: String(show.grade_id) });
  }

  function onScore(msg) {
    const log = msg.data;
    if (msg.code !== 0 || !log) return;
    if (!sameId(log.player_id, show.player_id) || !sameId(log.grade_id, show.grade_id)) return;
    const at = show.logs.findIndex((l) => sameId(l.judges_id, log.judges_id));
    if (at >= 0) show.logs.splice(at, 1, log);
    else show.logs.push(log);
    conn.send('GradePc', 'total', {});
    command('rank', { grade_id: String(show.grade_id) });
  }

  function onError(msg) {
    if (msg.code !== 0 && msg.msg === ORGANISER_REQUIRED) requireSignIn();
    if (msg.code !== 0) say(msg.msg || '操作失败');
    return msg.code === 0;
  }

  function setPause(msg, pause) {
    if (onError(msg) && pause !== undefined) show.pause = String(pause);
    interrupted.value = false;
    remember({ ...remembered(), pause: show.pause });
  }

  // The server's pushes that carry the show.
  function listen(on) {
    for (const type of ['ini', 'switchGrade', 'switchPlayer']) on(`GradePc/${type}`, (msg) => onError(msg) && applyShow(msg.data, type));
    on('GradePc/start', (msg) => setPause(msg, msg.data ? msg.data.pause : undefined));
    on('GradePc/pause', (msg) => setPause(msg, '1'));
    on('GradePc/total', (msg) => {
      if (!onError(msg) || !Array.isArray(msg.data)) return;
      const row = msg.data.find((r) => sameId(r.player_id, show.player_id));
      if (row) {
        show.total = row.total;
        show.result = row;
      }
    });
    on('GradeH5/score', onScore);
  }

  // The entry delta steps from the current one (the first when none is current), or null after saying
  // why there is none: texts are [empty list, past the last, before the first].
  function stepIn(list, index, delta, texts) {
    interrupted.value = false;
    const at = index < 0 ? 0 : index + delta;
    const why = !list.length ? texts[0] : at >= list.length ? texts[1] : at < 0 ? texts[2] : '';
    if (why) say(why);
    return why ? null : list[at];
  }

  function stepPlayer(delta) {
    const player = stepIn(show.players, playerIndex.value, delta, ['本场次没有选手', '已是最后一位选手', '已是第一位选手']);
    if (player) command('switchPlayer', { grade_id: String(show.grade_id), player_id: String(player.id) });
  }

  function stepGrade(delta) {
    const grade = stepIn(show.grades, gradeIndex.value, delta, ['本活动没有场次', '已是最后一个场次', '已是第一个场次']);
    if (grade) command('switchGrade', { grade_id: String(grade.id) });
  }

  function pickGrade(id) {
    interrupted.value = false;
    command('switchGrade', { grade_id: String(id) });
  }

  function pickPlayer(id) {
    interrupted.value = false;
    command('switchPlayer', { grade_id: String(show.grade_id), player_id: String(id) });
  }

  // "0" (never opened) and "1" (open) both advance with start; "2" (closed) reopens with pause, which
  // sets "1" directly instead of cycling through "0".
  function toggleScoring() {
    if (roundGone.value) return say('这个场次已被删除，不能再评分；请切换到其他场次');
    const grade_id = String(show.grade_id);
    if (show.pause === '0' || show.pause === '1') command('start', { grade_id });
    else command('pause', { grade_id });
  }

  return {
    show, interrupted, grade, player, roundGone, panel, scoredCount, open, stateText, stageResult, totalShown, totalReady,
    sendIni, command, onError, listen, stepPlayer, stepGrade, pickGrade, pickPlayer, toggleScoring,
  };
}
