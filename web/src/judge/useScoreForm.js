// The scoring form: what the judge types (a total, or item scores that add up to it), its checks against
// the settings' ranges and decimals, the confirmation of a final score, and the hand-over to the queue.
import { computed, reactive, ref, watch } from 'vue';
import { checkScore, formatScore, pauseText, sameId, sumOf } from '../live/format.js';
import { loadDraft, saveDraft } from './scoreQueue.js';

// view: useStage's answer; receipts: useReceipts' answer; online(): signed in on an open line; judgeId: the
// judge signed in on this phone (whose typing is kept as a draft).
export function useScoreForm(view, receipts, online, judgeId) {
  const { stage, shape, decimals, open, final, hasPlayer, begun, playerName } = view;
  const { ownQueued } = receipts;
  const form = reactive({ total: '', items: {}, touchedTotal: false, error: '', itemErrors: {} });
  const confirming = ref(null);
  const autoTotal = computed(() => (shape.value.byItem ? sumOf(shape.value.items.map((i) => form.items[i.id]), decimals.value) : ''));
  // A final score is locked once stored, and already while it waits to be sent.
  const locked = computed(() => final.value && (stage.score !== '' || !!ownQueued.value));
  // A closed round whose player nobody has scored reads as not started (the state belongs to the round and
  // stays closed when the next player comes on); otherwise its scoring has ended, as the big screen says. A
  // score still waiting to be sent counts as given.
  const stateText = computed(() => {
    if (stage.gone) return '场次已删除';
    return pauseText(stage.pause, stage.setting, stage.score !== '' || !!ownQueued.value || begun.value);
  });

  function reset() {
    form.total = '';
    form.items = {};
    form.touchedTotal = false;
    form.error = '';
    form.itemErrors = {};
  }

  // The judge's queued score for the player on stage, else what the judge typed and has not sent, else the
  // stored one, fills the form.
  function fill() {
    reset();
    const queued = ownQueued.value;
    if (queued) {
      form.total = queued.score;
      form.touchedTotal = true;
      for (const [id, score] of Object.entries(queued.itemScore || {})) form.items[String(id)] = String(score);
      return;
    }
    const draft = loadDraft(judgeId.value, stage.grade_id, stage.player_id);
    if (draft) {
      form.total = String(draft.total ?? '');
      form.touchedTotal = !!draft.touchedTotal;
      for (const [id, score] of Object.entries(draft.items || {})) form.items[String(id)] = String(score);
      return;
    }
    if (stage.score === '') return;
    form.total = stage.score;
    form.touchedTotal = true;
    for (const item of stage.itemScores) form.items[String(item.item_id)] = String(item.score ?? '');
  }

  watch(
    () => shape.value.items.map((i) => form.items[i.id]).join('|'),
    () => {
      // A total the judge may adjust starts from the items' sum until the judge types one.
      if (shape.value.byItem && !form.touchedTotal) form.total = autoTotal.value;
    },
  );

  // The score and item scores as they would be sent, or null after showing why not.
  function collect() {
    form.error = '';
    form.itemErrors = {};
    const itemScore = {};
    let ok = true;
    if (shape.value.byItem) {
      for (const item of shape.value.items) {
        const text = String(form.items[item.id] ?? '').trim();
        const error = checkScore(text, item.min, item.max, decimals.value);
        if (error) {
          form.itemErrors[item.id] = error;
          ok = false;
        } else {
          itemScore[item.id] = text;
        }
      }
    }
    if (!ok) return null;
    const score = shape.value.byItem && shape.value.autoTotal ? autoTotal.value : String(form.total ?? '').trim();
    const error = checkScore(score, shape.value.min, shape.value.max, decimals.value);
    if (error) {
      form.error = error;
      return null;
    }
    return { score, itemScore: shape.value.byItem ? itemScore : null };
  }

  // The judge typed into a field (the form hears it after the field's own v-model): kept for this round
  // and player until it is sent.
  function typed() {
    if (!hasPlayer.value) return;
    saveDraft(judgeId.value, {
      grade_id: String(stage.grade_id),
      player_id: String(stage.player_id),
      total: form.total,
      items: { ...form.items },
      touchedTotal: form.touchedTotal,
    });
  }

  // A typed total that is not the items' sum is asked about, whatever else the confirmation says.
  function sumNote(value) {
    if (!shape.value.byItem || shape.value.autoTotal) return '';
    const sum = sumOf(shape.value.items.map((i) => value.itemScore[i.id]), decimals.value);
    if (sum === '' || Math.abs(Number(sum) - Number(value.score)) < 1e-9) return '';
    return `各评分项之和为 ${formatScore(sum, stage.setting)}，总分填的是 ${formatScore(value.score, stage.setting)}`;
  }

  function submit() {
    receipts.notice.value = '';
    if (!hasPlayer.value) return (form.error = '台上还没有选手');
    if (locked.value) return (form.error = '已提交的分数不可修改');
    const value = collect();
    if (!value) return;
    // While the line is down the state is not known: the score is queued and the server decides.
    if (online() && !open.value) return (form.error = `${stateText.value}，不能提交`);
    const entry = { ...value, grade_id: stage.grade_id, player_id: stage.player_id, name: playerName.value };
    const note = sumNote(value);
    if (final.value || note) {
      confirming.value = { ...entry, shown: formatScore(value.score, stage.setting), final: final.value, note };
      return;
    }
    send(entry);
  }

  function send(entry) {
    saveDraft(judgeId.value, null);
    receipts.enqueue(entry);
  }

  function confirmSend() {
    const c = confirming.value;
    confirming.value = null;
    if (!c || !sameId(c.player_id, stage.player_id) || locked.value) return;
    send(c);
  }

  const cancel = () => (confirming.value = null);

  return { form, confirming, autoTotal, locked, stateText, fill, typed, submit, confirmSend, cancel };
}
