// The round and player the big screen last showed ({acid, grade_id, player_id, pause}), kept across
// reloads and server restarts; the management page reads it too (the event PC usually runs both).
import { readJson, writeJson } from './storage.js';

const KEY = 'grade.screen';

export const remembered = () => readJson(KEY);
export const remember = (value) => writeJson(KEY, value);

// Whether the screen page on this browser last showed this round.
export function shownHere(acid, gradeId) {
  const kept = remembered();
  return String(kept.acid) === String(acid) && String(kept.grade_id) === String(gradeId);
}
