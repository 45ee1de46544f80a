// What the activity's settings mean on the show pages: decimals, the score symbol, the scoring form and
// its limits. Plain functions of the settings record, so that both pages agree and tests can call them.

// round_num: the number of decimals shown; anything that is not a small whole number shows none.
export function decimalsOf(setting) {
  const text = String(setting?.round_num ?? '').trim();
  if (!/^\d+$/.test(text)) return 0;
  return Math.min(Number(text), 6);
}

export function formatNumber(value, setting) {
  if (value === null || value === undefined) return '';
  const text = String(value).trim();
  if (text === '') return '';
  const x = Number(text);
  if (!Number.isFinite(x)) return text;
  return x.toFixed(decimalsOf(setting));
}

// A score as the pages show it: the decimals of the settings and the symbol after it.
export function formatScore(value, setting) {
  const number = formatNumber(value, setting);
  if (number === '') return '';
  return number + (setting?.symbol || '');
}

// Player photos and backgrounds are stored as upload paths ("upload/...").
export function assetUrl(path) {
  const text = String(path || '').trim();
  if (!text) return '';
  if (/^(https?:)?\/\//i.test(text) || text.startsWith('/') || text.startsWith('data:')) return text;
  return `/${text}`;
}

export const sameId = (a, b) => a !== undefined && a !== null && a !== '' && String(a) === String(b);

// How many highest and how many lowest scores rule "0" leaves out (trim_count, 1 when unset).
export function trimCount(setting) {
  const n = Number(setting?.trim_count);
  return Number.isInteger(n) && n >= 1 ? n : 1;
}

// Rule "0" averages without the N highest and the N lowest scores, and only from 2N + 1 scores on.
// Returns judges_id -> "high" | "low" for the scores that the total leaves out.
export function droppedScores(logs, setting) {
  const marks = {};
  if (String(setting?.score_rule ?? '0') !== '0') return marks;
  const scored = (logs || [])
    .filter((log) => String(log.score ?? '').trim() !== '')
    .map((log) => ({ id: String(log.judges_id), x: Number(log.score) }))
    .filter((s) => Number.isFinite(s.x));
  const n = trimCount(setting);
  if (scored.length < 2 * n + 1) return marks;
  // Among equal scores the earlier ones are struck first, and never one score twice (all equal: the
  // first N are the highest, the next N the lowest).
  const indexed = scored.map((s, i) => ({ ...s, i }));
  const high = [...indexed].sort((a, b) => b.x - a.x || a.i - b.i).slice(0, n);
  for (const s of high) marks[s.id] = 'high';
  const low = [...indexed].sort((a, b) => a.x - b.x || a.i - b.i).filter((s) => !high.includes(s)).slice(0, n);
  for (const s of low) marks[s.id] = 'low';
  return marks;
}

export const ruleText = (setting) => {
  const rule = String(setting?.score_rule ?? '0');
  if (rule === '0') {
    const n = trimCount(setting);
    return n === 1 ? '去掉一个最高分和一个最低分后取平均分' : `去掉 ${n} 个最高分和 ${n} 个最低分后取平均分`;
  }
  if (rule === '1') return '取平均分';
  if (rule === '3') return '取各评委分数的中位数';
  return '各评委分数求和';
};

// The scoring form the settings ask for: per-item scores that add up to the total ("1" with items), or
// one total within the settings' range. autoTotal: the total is the items' sum and cannot be typed.
export function scoringForm(setting, items) {
  const list = Array.isArray(items) ? items : [];
  const byItem = String(setting?.mode ?? '') === '1' && list.length > 0;
  if (!byItem) {
    return {
      byItem: false,
      items: [],
      autoTotal: false,
      min: toNumber(setting?.min_score, 0),
      max: toNumber(setting?.max_score, 100),
    };
  }
  const ranges = list.map((item) => ({
    id: String(item.id),
    name: item.name,
    min: toNumber(item.min_score, 0),
    max: toNumber(item.max_score, 100),
  }));
  return {
    byItem: true,
    items: ranges,
    autoTotal: String(setting?.on_auto_score ?? '') === '1',
    min: ranges.reduce((s, r) => s + r.min, 0),
    max: ranges.reduce((s, r) => s + r.max, 0),
  };
}

function toNumber(text, fallback) {
  const x = Number(String(text ?? '').trim());
  return String(text ?? '').trim() !== '' && Number.isFinite(x) ? x : fallback;
}

// Checks one typed score; the refusal as the judge reads it, or '' when it may be sent.
export function checkScore(text, min, max, decimals) {
  const value = String(text ?? '').trim();
  if (value === '') return '请输入分数';
  if (!/^-?\d+(\.\d+)?$/.test(value)) return '请输入数字';
  const fraction = value.split('.')[1] || '';
  if (fraction.length > decimals) return decimals === 0 ? '请输入整数' : `最多 ${decimals} 位小数`;
  const x = Number(value);
  if (x < min - 1e-9 || x > max + 1e-9) return `分数须在 ${trim(min)} 到 ${trim(max)} 之间`;
  return '';
}

// The items' sum, written with the settings' decimals so that float noise never reaches the server.
export function sumOf(values, decimals) {
  let total = 0;
  for (const v of values) {
    const x = Number(String(v ?? '').trim());
    if (String(v ?? '').trim() === '' || !Number.isFinite(x)) return '';
    total += x;
  }
  return total.toFixed(decimals);
}

const trim = (x) => String(Number(x.toFixed(6)));

// Scoring is open while the round's state is "1", or always with automatic scoring on.
export function scoringOpen(pause, setting) {
  return String(pause) === '1' || String(setting?.on_auto_grade ?? '') === '1';
}

// The words for the round's scoring state. The state belongs to the round, not to the player: "2" (closed)
// stays when the next player comes on stage, who has not been scored yet, so with scored = false a closed
// round reads as not started for the player on stage.
export function pauseText(pause, setting, scored) {
  if (scoringOpen(pause, setting)) return '评分进行中';
  if (String(pause) === '2') return scored === false ? '评分未开始' : scored === true ? '评分已结束' : '评分已暂停';
  return '评分未开始';
}

// How many scores the rule needs before a total means anything: the trimmed average needs three.
export function scoresNeeded(setting) {
  return String(setting?.score_rule ?? '0') === '0' ? 2 * trimCount(setting) + 1 : 1;
}

// A player's total as the pages show it, or why there is none yet, from a row of the server's result
// (state "unscored" / "needs" with needed, or a total). A row without a state shows its total as it is.
export function resultText(row, setting) {
  if (row?.state === 'unscored') return '未评分';
  if (row?.state === 'needs') return `还需 ${row.needed} 个评分`;
  return formatScore(row?.total, setting);
}

// With audience voting on, the two parts of a row's total as the rankings show them: the judges' part once
// the player has a result, the audience's once someone voted ('' otherwise).
export function partTexts(row, setting) {
  const plain = { ...setting, symbol: '' };
  return {
    judges: hasResult(row) ? formatNumber(row?.judges_total, plain) : '',
    audience: Number(row?.audience_count) > 0 ? formatNumber(row?.audience_total, plain) : '',
  };
}

// A weight of the settings ("60.00") as the pages show it: "60%".
export function rateText(rate) {
  const x = Number(String(rate ?? '').trim());
  return String(rate ?? '').trim() !== '' && Number.isFinite(x) ? `${trim(x)}%` : '';
}

// Whether the row has a result that ranks (not "未评分" or "还需 N 个评分").
export const hasResult = (row) => !row?.state || row.state === 'scored';

// The total of a list of scores under the rule, with the settings' decimals ('' for none): what a total
// becomes after a change, before the server has said so (a preview; the server's result is the one shown).
export function ruleTotal(scores, setting) {
  const xs = scores.map(Number).filter((x) => Number.isFinite(x));
  const rule = String(setting?.score_rule ?? '0');
  const n = trimCount(setting);
  let total;
  if (rule === '0' && n === 1) {
    if (xs.length < 3) total = 0;
    else total = (xs.reduce((a, b) => a + b, 0) - Math.max(...xs) - Math.min(...xs)) / (xs.length - 2);
  } else if (rule === '0') {
    const kept = [...xs].sort((a, b) => a - b).slice(n, xs.length - n);
    total = xs.length < 2 * n + 1 ? 0 : kept.reduce((a, b) => a + b, 0) / kept.length;
  } else if (rule === '3') {
    const sorted = [...xs].sort((a, b) => a - b);
    const mid = Math.floor(sorted.length / 2);
    if (!sorted.length) total = 0;
    else total = sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
  } else if (rule === '1') {
    total = xs.length ? xs.reduce((a, b) => a + b, 0) / xs.length : 0;
  } else {
    total = xs.reduce((a, b) => a + b, 0);
  }
  return formatNumber(total, setting);
}

// The player's five columns under the round's captions; columns with neither are left out.
export function playerColumns(info, player) {
  const list = [];
  for (let i = 1; i <= 5; ++i) {
    const caption = info?.[`column_${i}`] || '';
    const value = player?.[`column_${i}`] || '';
    if (caption || value) list.push({ key: `column_${i}`, caption: caption || `字段${i}`, value });
  }
  return list;
}

// The columns a ranking shows: the captioned ones (the first always), at most `most` of them.
export function rankColumns(info, most = 5) {
  const list = [];
  for (let i = 1; i <= 5; ++i) {
    const caption = info?.[`column_${i}`] || '';
    if (caption || i === 1) list.push({ key: `column_${i}`, caption: caption || '选手' });
  }
  return list.slice(0, most);
}
