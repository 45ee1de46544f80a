// The judges' private keys, which only the organiser's page reads: the judge links and QR codes carry them.
import { call } from '../lib/api.js';

// Judge id (as text) to key, for every judge of the activity.
export async function loadJudgeKeys(acid) {
  const rows = (await call('judgeKey/getList', { acid })).data || [];
  return Object.fromEntries(rows.map((r) => [String(r.judges_id), r.key]));
}

// A new key for one judge: the old link and QR code stop working at once.
export async function renewJudgeKey(judgeId) {
  return (await call('judgeKey/renew', { id: judgeId })).data.key;
}
