// The live screens re-read the judges, rounds, players and their look when a refresh notice reaches them,
// but several changes (deleting or importing judges, rounds and players, the big screen's appearance) send
// none of their own. The page asks for the notice after them.
import { call } from '../lib/api.js';

// Resolves to true when the notice went out; a failure only means the screens follow at their next reload.
export async function noticeScreens(acid) {
  try {
    await call('refresh/notice', { acid });
    return true;
  } catch {
    return false;
  }
}
