// Typed scores waiting for their receipt, kept in local storage per judge so that a reload, a dropped
// line or a restarted server never loses one. Each carries its own id and the round and player it was
// typed for: a resend is recognised by the server and never stored twice, and a score that arrives after
// the stage moved on is refused instead of landing on the next player.
const KEY = 'grade.judge.queue';

function readAll() {
  try {
    const all = JSON.parse(localStorage.getItem(KEY) || '{}');
    return all && typeof all === 'object' && !Array.isArray(all) ? all : {};
  } catch {
    return {};
  }
}

// The judge's queued scores, oldest first.
export function loadQueue(judgeId) {
  if (!judgeId) return [];
  const list = readAll()[String(judgeId)];
  return Array.isArray(list) ? list.filter((e) => e && typeof e.score_id === 'string' && e.player_id !== undefined) : [];
}

export function saveQueue(judgeId, entries) {
  if (!judgeId) return;
  const all = readAll();
  if (entries.length) all[String(judgeId)] = entries;
  else delete all[String(judgeId)];
  try {
    if (Object.keys(all).length) localStorage.setItem(KEY, JSON.stringify(all));
    else localStorage.removeItem(KEY);
  } catch {
    // private mode: the queue lives as long as the page
  }
}

// 128 random bits as 32 hex digits.
export function newScoreId() {
  const bytes = crypto.getRandomValues(new Uint8Array(16));
  return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
}

// What the judge has typed but not sent yet, for one round and player: kept like the queue, so that a
// reload, a renewed link or a page left for a moment finds the fields as they were.
const DRAFT_KEY = 'grade.judge.draft';

export function loadDraft(judgeId, gradeId, playerId) {
  if (!judgeId) return null;
  try {
    const draft = JSON.parse(localStorage.getItem(DRAFT_KEY) || 'null');
    const mine = draft && String(draft.judges_id) === String(judgeId);
    return mine && String(draft.grade_id) === String(gradeId) && String(draft.player_id) === String(playerId) ? draft : null;
  } catch {
    return null;
  }
}

export function saveDraft(judgeId, draft) {
  try {
    if (judgeId && draft) localStorage.setItem(DRAFT_KEY, JSON.stringify({ ...draft, judges_id: String(judgeId) }));
    else localStorage.removeItem(DRAFT_KEY);
  } catch {
    // private mode: the draft lives as long as the page
  }
}

// Scores of the current round that got their receipt, with their ids: should the server die before a
// standby took them over, the page sends them again to the standby, which stores each id once.
const RECEIPTED_KEY = 'grade.judge.receipted';
const RECEIPTED_KEPT = 200;

export function loadReceipted(judgeId) {
  if (!judgeId) return [];
  try {
    const all = JSON.parse(localStorage.getItem(RECEIPTED_KEY) || '{}');
    const list = all && typeof all === 'object' ? all[String(judgeId)] : null;
    return Array.isArray(list) ? list.filter((e) => e && typeof e.score_id === 'string') : [];
  } catch {
    return [];
  }
}

export function keepReceipted(judgeId, entry) {
  if (!judgeId || !entry) return;
  // Only the round of the newest: an earlier round's scores are long on every PC.
  const list = loadReceipted(judgeId).filter((e) => String(e.grade_id) === String(entry.grade_id) && e.score_id !== entry.score_id);
  list.push({ ...entry, sent: false, resent: false, held: false, again: false });
  try {
    const all = JSON.parse(localStorage.getItem(RECEIPTED_KEY) || '{}') || {};
    all[String(judgeId)] = list.slice(-RECEIPTED_KEPT);
    localStorage.setItem(RECEIPTED_KEY, JSON.stringify(all));
  } catch {
    // private mode: kept as long as the page
  }
}
