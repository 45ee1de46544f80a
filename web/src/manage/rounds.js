// Reads shared by the sections of one activity.
import { call } from '../lib/api.js';

// Every round of the activity, in its order (an activity has a handful).
export async function allRounds(acid) {
  return (await call('grade/getList', { acid, page: 1, limit: 1000 })).data || [];
}

// The round's captions of the five player columns (the read creates default ones when missing).
export async function captions(acid, gradeId) {
  return (await call('gradePlayerInfo/detail', { acid, grade_id: gradeId })).data;
}

// Whether the activity has any score record: items and the scoring mode are then locked.
export async function hasScores(acid) {
  return ((await call('gradeLog/getList', { acid, page: 1, limit: 1 })).count || 0) > 0;
}

export const columnKeys = ['column_1', 'column_2', 'column_3', 'column_4', 'column_5'];

// The columns to show: those with a caption, plus any that holds data among the rows.
export function shownColumns(info, rows = []) {
  return columnKeys
    .map((key, i) => ({ key, caption: info?.[key] || '', n: i + 1 }))
    .filter((c) => c.caption || rows.some((r) => r[c.key]));
}

// A player's name for lists: the first two non-empty columns.
export function playerLabel(p) {
  return columnKeys.map((k) => p[k]).filter(Boolean).slice(0, 2).join(' ') || `选手 ${p.id ?? p.player_id}`;
}

// The activity's scoring settings (decimals, rule, ranges), read once per section.
export async function scoringSetting(acid) {
  return (await call('gradeSetting/detail', { acid })).data || {};
}

// The activity's scoring items, in their order.
export async function scoringItems(acid) {
  return (await call('gradeItem/getList', { acid })).data || [];
}

// Rounds that were deleted while they still held score records: their records stay reachable.
export async function keptRounds(acid) {
  return ((await call('gradeLog/keptRounds', { acid })).data || []).map((r) => ({ ...r, deleted: true }));
}

// A round's ranking with each player's number of scores ("num"); deleted rounds included.
export async function rankWithCounts(acid, gradeId) {
  return (await call('gradeLog/keptRank', { acid, grade_id: gradeId })).data || [];
}

// The sort value a new row gets: one after the largest so far (or after the count, whichever is larger).
export function nextSort(rows, count = 0) {
  const sorts = rows.map((r) => Number(r.sort)).filter((x) => Number.isFinite(x));
  return String(Math.floor(Math.max(count, ...sorts, 0)) + 1);
}
