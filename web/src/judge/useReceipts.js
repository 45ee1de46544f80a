// The judge's typed scores on their way: queued with their own id and the round and player they were
// typed for, sent one at a time while the page is signed in, and counted as saved only when the server's
// push for that id arrives (the receipt). Refusals stay on screen until the judge dismisses them.
import { computed, onBeforeUnmount, ref, watch } from 'vue';
import { formatScore, sameId } from '../live/format.js';
import { keepReceipted, loadQueue, loadReceipted, newScoreId, saveQueue } from './scoreQueue.js';
import { LINK_INVALID, withKey } from './judgeKey.js';

const RECEIPT_WAIT_MS = 10000;
// The server's refusals of a score while the round's scoring is not open, or while the big screen has not
// put a round and player on stage yet (after a restart): the score waits rather than being given up.
// The server takes no scores (a standby, or taken over by one).
const NOT_TAKING = '本机不接受评分';
const WAITING = ['当前场次已暂停', '大屏未开始,请等待大屏选择场次', '大屏未开始,请等待大屏选择选手'];

// signin: judgeId, judgeKey, acid, phase, signIn, refreshStage, linkInvalid (useSignIn); hooks: fillForm() refills the form from
// the queued or stored score, stored() follows every stored score. A score refused because scoring is paused
// or closed stays queued ("held") and goes again by itself once scoring opens, or the stage moves on.
export function useReceipts(conn, { stage, open }, signin, hooks) {
  const { judgeId, judgeKey, acid, phase } = signin;
  // Typed scores not yet confirmed, oldest first: {score_id, acid, grade_id, player_id, name, score,
  // itemScore}.
  const queue = ref(loadQueue(judgeId.value));
  // The queued score on the wire: {score_id, timer}.
  const inflight = ref(null);
  const receipt = ref('');
  const notice = ref('');
  // Scores the server refused, each shown until the judge dismisses it: {id, text}.
  const refusals = ref([]);

  // The newest queued score for the player on stage.
  const ownQueued = computed(() => {
    const own = queue.value.filter((e) => sameId(e.player_id, stage.player_id) && sameId(e.grade_id, stage.grade_id));
    return own.length ? own[own.length - 1] : null;
  });
  const shownOf = (entry) => entry.shown || formatScore(entry.score, stage.setting);
  const savedText = (score) => `已保存 ${formatScore(score, stage.setting)}`;
  const flightWord = (e) => {
    if (inflight.value?.score_id === e.score_id) return '发送中';
    return e.held ? '等待评分开始' : '待发送';
  };
  // What the judge sees of the queue: every typed score that has no receipt yet.
  const queuedView = computed(() =>
    queue.value.map((e) => ({
      id: e.score_id,
      text: `${flightWord(e)}：给「${e.name}」的分数 ${shownOf(e)}${e.held ? '，评分开始后自动发送，无需重新输入' : ''}`,
    })),
  );
  const queuedText = computed(() => (ownQueued.value ? `${flightWord(ownQueued.value)} ${shownOf(ownQueued.value)}` : ''));

  // The receipt follows the stored record, which the organiser may also have corrected or deleted; a
  // queued score for this player shows as queued instead. True when the receipt changed.
  function followStored() {
    const stored = stage.score !== '' && !ownQueued.value ? savedText(stage.score) : '';
    if (receipt.value === stored) return false;
    receipt.value = stored;
    return true;
  }

  // The queue belongs to the judge: another judge on this phone has (and sends) its own.
  function useJudgeQueue() {
    stopFlight();
    queue.value = loadQueue(judgeId.value);
    refusals.value = [];
    receipt.value = '';
  }

  const persist = () => saveQueue(judgeId.value, queue.value);

  function enqueue(typed) {
    const entry = {
      score_id: newScoreId(),
      acid: acid.value,
      grade_id: String(typed.grade_id),
      player_id: String(typed.player_id),
      name: typed.name,
      score: typed.score,
      // Shown with the decimals of the moment: after a reload without a line the settings are not known.
      shown: formatScore(typed.score, stage.setting),
      itemScore: typed.itemScore || null,
    };
    queue.value = [...queue.value, entry];
    persist();
    receipt.value = '';
    flush();
  }

  // The refusal proves the score was not stored: it goes again later as if never sent.
  function hold(scoreId) {
    queue.value = queue.value.map((e) => (e.score_id === scoreId ? { ...e, held: true, sent: false, resent: false } : e));
    persist();
  }

  function drop(scoreId) {
    queue.value = queue.value.filter((e) => e.score_id !== scoreId);
    persist();
  }

  function stopFlight() {
    if (inflight.value) clearTimeout(inflight.value.timer);
    inflight.value = null;
  }

  // Sends the oldest queued score, with its ids, when the page is signed in and nothing is on the wire. A
  // score for a player who has left the stage goes too: the server refuses it and the judge is told.
  function flush() {
    if (inflight.value || !conn.isOpen || phase.value !== 'ready') return;
    const entry = queue.value[0];
    if (!entry) return;
    // Refused while scoring was not open: it waits for scoring to open for its player. Once another player
    // is on stage it is over (the refusal proved it was not stored); while no player is, it waits.
    if (entry.held && !open.value) {
      const here = sameId(entry.player_id, stage.player_id) && sameId(entry.grade_id, stage.grade_id);
      if (here || stage.player_id === '' || stage.gone) return;
      drop(entry.score_id);
      refusals.value = [...refusals.value, { id: entry.score_id, text: notStored(entry, '台上已换成其他选手') }];
      return flush();
    }
    const params = {
      acid: entry.acid || acid.value,
      judges_id: judgeId.value,
      score: entry.score,
      grade_id: entry.grade_id,
      player_id: entry.player_id,
      score_id: entry.score_id,
    };
    if (entry.itemScore) params.itemScore = entry.itemScore;
    if (!conn.send('GradeH5', 'score', withKey(params, judgeKey.value))) return;
    // Sent again after an earlier sending got no answer, a refusal no longer proves that it was not stored
    // (see refused).
    queue.value = queue.value.map((e) => (e.score_id === entry.score_id ? { ...e, sent: true, resent: !!e.sent } : e));
    persist();
    const flight = { score_id: entry.score_id, timer: 0 };
    // The server answers a connection's messages in order, so the answer is still to come: say so. A new
    // line (or 刷新) sends the score again under the same id, which the server never stores twice.
    flight.timer = setTimeout(() => {
      if (inflight.value === flight) notice.value = '服务器还没有确认这个分数。网络恢复或点“刷新”后会自动重发，不会重复保存。';
    }, RECEIPT_WAIT_MS);
    inflight.value = flight;
  }

  const notStored = (entry, why) => `给「${entry.name}」的分数 ${shownOf(entry)} 没有保存：${why}。`;

  // The answers to a score come back in the order they were sent, so a refusal is the one on the wire.
  function refused(msg) {
    const flight = inflight.value;
    const entry = flight && queue.value.find((e) => e.score_id === flight.score_id);
    stopFlight();
    notice.value = '';
    // Not stored: the score stays queued for when the phone has a valid link.
    if (msg.code === LINK_INVALID) return signin.linkInvalid(msg.msg);
    // The big screen has gone or opened another activity: find out where the show is now; a queued score
    // stays queued for when it is back.
    if (msg.code === -5 || msg.code === -6) {
      if (!entry) notice.value = `没有提交成功：${msg.msg}`;
      signin.signIn();
      return;
    }
    if (!entry) {
      notice.value = `没有提交成功：${msg.msg}`;
      return;
    }
    // A standby, or a server that was taken over: nothing was stored; the score waits while the line
    // looks for the primary (a dropped line asks the servers again before it reconnects).
    if (msg.code === -1 && String(msg.msg || '').startsWith(NOT_TAKING)) {
      hold(entry.score_id);
      conn.drop();
      return;
    }
    // A receipted score sent again to a standby that took over: refused, it was for a player no longer on
    // stage, and it had been acknowledged; nothing to tell the judge.
    if (entry.again) {
      drop(entry.score_id);
      return flush();
    }
    // Scoring is paused or closed: not stored, not lost. It waits, with its fields, for scoring to open.
    if (msg.code === -1 && WAITING.includes(msg.msg)) {
      hold(entry.score_id);
      if (sameId(entry.player_id, stage.player_id)) hooks.fillForm();
      // The phone may hold an old state: read the stage again (its answer sends the score if scoring is open).
      signin.refreshStage().catch(() => signin.signIn());
      return;
    }
    drop(entry.score_id);
    const shown = shownOf(entry);
    const why = msg.code === -7 ? '台上已换成其他选手' : msg.msg;
    let text = notStored(entry, why);
    if (msg.msg === '分数已被删除') {
      text = `给「${entry.name}」的分数 ${shown} 曾经保存，已被管理员删除。`;
    } else if (entry.resent) {
      // Sent before without an answer (the line dropped): the first sending may have been stored, and the
      // server checks the stage before it recognises the id, so the refusal cannot tell.
      text = `给「${entry.name}」的分数 ${shown} 发出后断线，没有收到确认；现在${why}，无法确认是否已保存，请向工作人员核实。`;
    }
    refusals.value = [...refusals.value, { id: entry.score_id, text }];
    if (sameId(entry.player_id, stage.player_id)) hooks.fillForm();
    // The stage moved on: show where it is now (the re-read sends what is still queued).
    if (msg.code === -7) signin.refreshStage().catch(() => signin.signIn());
    else flush();
  }

  // Every stored score is pushed to the judge room; this judge's own is its receipt.
  function onScore(msg) {
    if (msg.code !== 0) return refused(msg);
    const log = msg.data;
    if (!log || !sameId(log.judges_id, judgeId.value)) return;
    // The push for a queued score is its receipt: the record as stored now (a correction included).
    const scoreId = log.score_id ? String(log.score_id) : '';
    const entry = scoreId ? queue.value.find((e) => e.score_id === scoreId) : null;
    if (entry) {
      drop(entry.score_id);
      keepReceipted(judgeId.value, entry);
    }
    if (scoreId && inflight.value?.score_id === scoreId) {
      stopFlight();
      notice.value = '';
    }
    if (sameId(log.player_id, stage.player_id) && (!log.grade_id || sameId(log.grade_id, stage.grade_id))) {
      stage.score = String(log.score ?? '');
      // The push carries the total only: the item scores are those this phone sent.
      if (entry?.itemScore) stage.itemScores = Object.entries(entry.itemScore).map(([item_id, score]) => ({ item_id, score }));
      notice.value = '';
      if (!ownQueued.value) {
        receipt.value = savedText(log.score);
        // A resend's receipt is the record as stored now, an organiser's correction included.
        if (entry) hooks.fillForm();
      }
    }
    hooks.stored();
    flush();
  }

  const dismiss = (id) => (refusals.value = refusals.value.filter((r) => r.id !== id));

  // The line moved to a standby that took over: every receipted score of the round goes again, under its
  // own id, before what is still queued (a score the old server acknowledged but never passed on is
  // stored once; one the standby has is answered with the stored record).
  function resendReceipted() {
    stopFlight();
    const queued = new Set(queue.value.map((e) => e.score_id));
    const again = loadReceipted(judgeId.value).filter((e) => !queued.has(e.score_id)).map((e) => ({ ...e, again: true }));
    if (!again.length) return;
    queue.value = [...again, ...queue.value];
    persist();
  }

  // A line that drops with a score on the wire: whether it landed is unknown, so it stays queued and goes
  // again under the same id once the page has signed in again.
  watch(
    () => conn.state.status,
    (status) => {
      if (status !== 'open') stopFlight();
    },
  );
  // Scoring opened: a score held back for it goes now.
  watch(open, (isOpen) => isOpen && flush());
  onBeforeUnmount(stopFlight);

  return {
    queue, inflight, receipt, notice, refusals, ownQueued, queuedView, queuedText,
    followStored, useJudgeQueue, enqueue, stopFlight, flush, onScore, dismiss, resendReceipted,
  };
}
