// What a printed sheet or certificate of a round reads through the management API: the activity, the
// round, its captions, its result as the server computes it, the judges and the scoring settings.
import { onBeforeUnmount, onMounted } from 'vue';
import { call } from '../lib/api.js';
import { ruleText, sameId } from '../live/format.js';

export async function roundForPrint(acid, gradeId) {
  const [activity, rounds, info, rows, judges, setting, vote, overtime] = await Promise.all([
    call('active/detail', { acid }),
    call('grade/getList', { acid, page: 1, limit: 1000 }),
    call('gradePlayerInfo/detail', { acid, grade_id: gradeId }),
    call('gradeLog/keptRank', { acid, grade_id: gradeId }),
    call('gradeJudges/getList', { acid, page: 1, limit: 1000 }),
    call('gradeSetting/detail', { acid }),
    call('gradeVote/setting', { acid }).catch(() => ({ data: null })),
    call('gradeTimer/overtime', { acid, grade_id: gradeId }).catch(() => ({ data: null })),
  ]);
  const round = (rounds.data || []).find((g) => sameId(g.id, gradeId)) || null;
  return {
    activity: activity.data || {},
    round,
    info: info.data || {},
    rows: rows.data || [],
    judges: judges.data || [],
    setting: setting.data || {},
    voting: vote.data?.audience_vote === '1',
    // player id -> the performance timer's overtime note.
    notes: Object.fromEntries((overtime.data?.list || []).map((o) => [String(o.player_id), o.note])),
  };
}

// The scoring rule and weights in words, as a results sheet states them.
export function ruleWords(setting, voting) {
  const decimals = Number(setting.round_num ?? 2);
  const parts = [`计分规则：${ruleText(setting)}`, decimals > 0 ? `保留 ${decimals} 位小数` : '取整数'];
  if (voting) {
    const judges = Number(setting.judges_rate ?? 50);
    const viewers = Number(setting.viewer_rate ?? 50);
    parts.push(`总分 = 评委成绩 × ${judges}% + 观众成绩 × ${viewers}%`);
  }
  return parts.join('；');
}

// A date as the sheets print it: 2026年12月18日.
export function dateWords(when) {
  const d = when instanceof Date ? when : new Date(Number(when) * 1000);
  if (Number.isNaN(d.getTime())) return '';
  return `${d.getFullYear()}年${d.getMonth() + 1}月${d.getDate()}日`;
}

// A print page's own @page rule (css: text or a getter), present only while the page is: the pages of one
// tab do not share one.
export function usePageRule(css) {
  let style = null;
  const text = () => (typeof css === 'function' ? css() : css);
  onMounted(() => {
    style = document.createElement('style');
    style.textContent = text();
    document.head.appendChild(style);
  });
  onBeforeUnmount(() => style?.remove());
  return { update: () => style && (style.textContent = text()) };
}
