// The judge's private key from the QR link. Away from the event PC the server lets a phone sign in and
// score as a judge only with that judge's key, so the phone keeps it with the judge it belongs to.
const STORE = 'grade.judge.key';

// The code of a sign-in or score refused because the link's key is missing, wrong or renewed.
export const LINK_INVALID = -8;

function stored() {
  try {
    return JSON.parse(localStorage.getItem(STORE) || 'null') || {};
  } catch {
    return {};
  }
}

// The key for this judge: the link's own (kept for reloads), else the one kept earlier for the same judge.
export function keyFor(judgeId, linkKey) {
  if (linkKey) {
    try {
      localStorage.setItem(STORE, JSON.stringify({ judges_id: String(judgeId), key: String(linkKey) }));
    } catch {
      // private mode: the link still works until the page is closed
    }
    return String(linkKey);
  }
  const kept = stored();
  return kept.judges_id === String(judgeId) && typeof kept.key === 'string' ? kept.key : '';
}

// A message's members with the key, when there is one (the event PC's own terminal needs none).
export function withKey(params, key) {
  return key ? { ...params, key } : params;
}
