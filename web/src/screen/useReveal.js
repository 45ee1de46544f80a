// The result revealed step by step (when the screen's option asks for it): while scoring is open the
// judges' cards say only who has scored; once it closes, each step (space or the right arrow) shows the
// next judge's score in the cards' order, then, under the trimmed rule, strikes the highest and the
// lowest, then shows the total. Only a close this screen saw starts a reveal (a reload shows the result),
// and a player revealed once stays revealed on this screen.
import { computed, reactive, watch } from 'vue';
import { scoresNeeded } from '../live/format.js';

export function useReveal({ show, panel, open, options }) {
  const state = reactive({ stage: '', step: 0, done: {}, closed: {} });
  const stageKey = computed(() => `${show.grade_id}|${show.player_id}`);
  watch([stageKey, open], ([key, isOpen], [before, wasOpen]) => {
    if (key === before && wasOpen && !isOpen) state.closed[key] = true;
  });
  const order = computed(() => panel.value.filter((j) => j.score !== '').map((j) => j.id));
  const trimmed = computed(() => String(show.setting?.score_rule ?? '0') === '0' && order.value.length >= scoresNeeded(show.setting));
  const stepCount = computed(() => order.value.length + (trimmed.value ? 1 : 0) + 1);
  const step = computed(() => (state.stage === stageKey.value ? state.step : 0));

  // off: everything shows; hidden: scoring is open, scores wait; stepping: the reveal is under way.
  const phase = computed(() => {
    if (!options.reveal || state.done[stageKey.value] || !show.player_id) return 'off';
    if (open.value) return 'hidden';
    return order.value.length && state.closed[stageKey.value] ? 'stepping' : 'off';
  });

  // The judges' cards as the audience sees them now: a hidden score is left out, with what to say instead.
  const cards = computed(() => {
    if (phase.value === 'off') return panel.value;
    const shownCount = phase.value === 'stepping' ? step.value : 0;
    const marks = phase.value === 'stepping' && trimmed.value && step.value > order.value.length;
    return panel.value.map((j) => {
      const at = order.value.indexOf(j.id);
      if (at >= 0 && at < shownCount) return { ...j, mark: marks ? j.mark : '' };
      return { ...j, mark: '', score: '', hidden: at >= 0 ? (phase.value === 'hidden' ? '已评' : '？') : '' };
    });
  });
  const totalHidden = computed(() => phase.value !== 'off');

  // One step; false when there is no reveal under way (the key keeps its own meaning).
  function advance() {
    if (phase.value !== 'stepping') return false;
    if (state.stage !== stageKey.value) Object.assign(state, { stage: stageKey.value, step: 0 });
    state.step += 1;
    if (state.step >= stepCount.value) state.done[stageKey.value] = true;
    return true;
  }

  return { phase, cards, totalHidden, step, stepCount, advance };
}
