// The live screens re-read the judges and their look when a refresh notice reaches them, but deleting
// judges and saving the big screen's appearance send none. Saving the activity's settings unchanged sends
// the notice to every judge terminal and to the big screen, so the page does that after such changes.
import { call } from '../lib/api.js';

const keys = ['symbol', 'score_rule', 'judges_rate', 'viewer_rate', 'round_num', 'on_auto_score', 'mode', 'max_score',
  'min_score', 'on_update_score', 'on_auto_grade'];

// Resolves to true when the notice went out; a failure only means the screens follow at their next reload.
export async function noticeScreens(acid) {
  try {
    const stored = (await call('gradeSetting/detail', { acid })).data || {};
    const fields = Object.fromEntries(keys.map((k) => [k, String(stored[k] ?? '')]));
    // A switch never stored reads as off; the edit wants every switch given.
    for (const k of ['on_auto_score', 'on_update_score', 'on_auto_grade']) if (fields[k] !== '1') fields[k] = '0';
    await call('gradeSetting/edit', { acid, ...fields });
    return true;
  } catch {
    return false;
  }
}
