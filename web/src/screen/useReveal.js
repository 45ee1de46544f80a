// The result revealed step by step (when the activity's option asks for it): while scoring is open the
// judges' cards say only who has scored; once it closes, each step (space or the right arrow) shows the
// next judge's score in the cards' order, then, under the trimmed rule, strikes the highest and the
// lowest, then shows the total. The steps are counted by the server for the stage whose scoring closed
// last (progress), so every big screen of the activity shows the same step, a screen that joins mid-reveal
// included; any other player, and one whose reveal is complete, shows the result at once.
import { computed } from 'vue';
import { sameId, scoresNeeded } from '../live/format.js';

// progress: {grade_id, player_id, step} as the server pushes it; advance(gradeId, playerId) asks for a step.
export function useReveal({ show, panel, open, options, progress, advance: askStep }) {
  const order = computed(() => panel.value.filter((j) => j.score !== '').map((j) => j.id));
  const trimmed = computed(() => String(show.setting?.score_rule ?? '0') === '0' && order.value.length >= scoresNeeded(show.setting));
  const stepCount = computed(() => order.value.length + (trimmed.value ? 1 : 0) + 1);
  const armed = computed(() => sameId(progress.grade_id, show.grade_id) && sameId(progress.player_id, show.player_id));
  const step = computed(() => (armed.value ? progress.step : 0));

  // off: everything shows; hidden: scoring is open, scores wait; stepping: the reveal is under way.
  const phase = computed(() => {
    if (!options.reveal || !show.player_id) return 'off';
    if (open.value) return 'hidden';
    return order.value.length && armed.value && step.value < stepCount.value ? 'stepping' : 'off';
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
    askStep(show.grade_id, show.player_id);
    return true;
  }

  return { phase, cards, totalHidden, step, stepCount, advance };
}
