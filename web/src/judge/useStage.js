// The stage as the judge's page knows it: the round, the player on stage, the round's scoring state, this
// judge's stored score and the activity's settings, and what they mean for the form.
import { computed, reactive } from 'vue';
import { applyStyleSheet } from '../live/appearance.js';
import { decimalsOf, playerColumns, scoringForm, scoringOpen } from '../live/format.js';

const objectOr = (value) => (value && typeof value === 'object' ? value : null);
const listOr = (value) => (Array.isArray(value) ? value : []);

export function useStage() {
  const stage = reactive({
    grade_id: '',
    player_id: '',
    player: null,
    info: null,
    pause: '0',
    score: '',
    itemScores: [],
    items: [],
    setting: {},
    client: {},
    // The audience's votes count in the ranking.
    vote: false,
    // The round on stage was deleted on the management page.
    gone: false,
    // How many judges have scored the player on stage (as of the last read).
    scored: 0,
  });

  const shape = computed(() => scoringForm(stage.setting, stage.items));
  const decimals = computed(() => decimalsOf(stage.setting));
  const open = computed(() => !stage.gone && scoringOpen(stage.pause, stage.setting));
  // Scores cannot be changed once submitted: the judge confirms before sending.
  const final = computed(() => String(stage.setting.on_update_score ?? '') !== '1');
  const hasPlayer = computed(() => !stage.gone && stage.player_id !== '' && stage.player && stage.player.id);
  // Somebody scored the player on stage: once closed, their scoring has ended (as the big screen says).
  const begun = computed(() => stage.scored > 0);
  const playerName = computed(() => stage.player?.column_1 || (hasPlayer.value ? `选手${stage.player_id}` : ''));
  const columns = computed(() => playerColumns(stage.info, stage.player));

  // Takes the ini answer; true when another player is on stage now.
  function setStage(data) {
    const before = String(stage.player_id);
    stage.grade_id = String(data.grade_id ?? '');
    stage.player_id = String(data.player_id ?? '');
    stage.player = objectOr(data.player);
    stage.info = objectOr(data.player_info);
    stage.pause = String(data.pause ?? '0');
    stage.score = String(data.score ?? '');
    stage.itemScores = listOr(data.item_score);
    stage.items = listOr(data.grade_item);
    stage.setting = data.grade_setting || {};
    stage.vote = data.vote === true;
    stage.client = data.client_setting || {};
    stage.gone = String(data.grade_gone ?? '') === '1';
    stage.scored = Number(data.scored) || 0;
    applyStyleSheet('h5', stage.setting.h5 || '');
    return before !== stage.player_id;
  }

  return { stage, shape, decimals, open, final, hasPlayer, begun, playerName, columns, setStage };
}
