// What the activity's settings mean on the show pages, checked without a browser.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';
import {
  assetUrl,
  checkScore,
  droppedScores,
  formatNumber,
  formatScore,
  hasResult,
  pauseText,
  resultText,
  ruleTotal,
  scoresNeeded,
  scoringForm,
  scoringOpen,
  sumOf,
} from '../src/live/format.js';

test('scores are shown with the decimals of round_num and the symbol after them', () => {
  const cases = [
    ['8.5', { round_num: '2' }, '8.50'],
    ['87.666', { round_num: '2', symbol: '分' }, '87.67分'],
    ['90', { round_num: '0' }, '90'],
    ['87.75', { round_num: '' }, '88'],
    ['87.75', { round_num: 'x' }, '88'],
    ['', { round_num: '2' }, ''],
    ['abc', { round_num: '2' }, 'abc'],
  ];
  for (const [value, setting, shown] of cases) assert.equal(formatScore(value, setting), shown, `${value} ${JSON.stringify(setting)}`);
});

test('rule "0" marks the N highest and N lowest scores from 2N + 1 scores on, and nothing for other rules', () => {
  const logs = (...scores) => scores.map((score, i) => ({ judges_id: i + 1, score: String(score) }));
  const cases = [
    [logs(80, 90), '0', {}],
    [logs(80, 90, 95), '0', { 3: 'high', 1: 'low' }],
    [logs(90, 70, 100, 80), '0', { 3: 'high', 2: 'low' }],
    [logs(85, 85, 85), '0', { 1: 'high', 2: 'low' }],
    [logs(80, 90, 95), '1', {}],
    [logs(80, 90, 95), '2', {}],
    [[...logs(80, 90), { judges_id: 9, score: '' }], '0', {}],
    [logs(80, 90, 95), '3', {}],
    [logs(60, 70, 80, 90), '0', {}, '2'],
    [logs(60, 100, 80, 70, 90), '0', { 2: 'high', 5: 'high', 1: 'low', 4: 'low' }, '2'],
    [logs(85, 85, 85, 85, 85), '0', { 1: 'high', 2: 'high', 3: 'low', 4: 'low' }, '2'],
    [logs(80, 90, 95), '0', { 3: 'high', 1: 'low' }, 'x'],
  ];
  for (const [list, rule, marks, trim] of cases) {
    const setting = { score_rule: rule, ...(trim ? { trim_count: trim } : {}) };
    assert.deepEqual(droppedScores(list, setting), Object.fromEntries(Object.entries(marks)), JSON.stringify([list, setting]));
  }
});

test('the scoring form follows mode, the items and on_auto_score', () => {
  const items = [
    { id: 3, name: '演唱', min_score: '0', max_score: '60' },
    { id: 4, name: '台风', min_score: '5', max_score: '40' },
  ];
  const byItem = scoringForm({ mode: '1', on_auto_score: '1' }, items);
  assert.deepEqual(
    { byItem: byItem.byItem, autoTotal: byItem.autoTotal, min: byItem.min, max: byItem.max, ids: byItem.items.map((i) => i.id) },
    { byItem: true, autoTotal: true, min: 5, max: 100, ids: ['3', '4'] },
  );
  assert.equal(scoringForm({ mode: '1', on_auto_score: '0' }, items).autoTotal, false);
  // One total within the settings' range: another mode, or item mode without items.
  for (const [setting, list] of [
    [{ mode: '0', min_score: '80.00', max_score: '100.00' }, items],
    [{ mode: '1', min_score: '80.00', max_score: '100.00' }, ''],
  ]) {
    const form = scoringForm(setting, list);
    assert.deepEqual({ byItem: form.byItem, min: form.min, max: form.max }, { byItem: false, min: 80, max: 100 });
  }
});

test('a typed score is refused before sending when it is no number, has too many decimals or is out of range', () => {
  const cases = [
    ['85', 80, 100, 2, ''],
    ['80', 80, 100, 2, ''],
    ['100.00', 80, 100, 2, ''],
    [' 90.5 ', 80, 100, 2, ''],
    ['', 80, 100, 2, '请输入分数'],
    ['9o', 80, 100, 2, '请输入数字'],
    ['1e2', 80, 100, 2, '请输入数字'],
    ['85.125', 80, 100, 2, '最多 2 位小数'],
    ['85.5', 80, 100, 0, '请输入整数'],
    ['79.99', 80, 100, 2, '分数须在 80 到 100 之间'],
    ['100.01', 80, 100, 2, '分数须在 80 到 100 之间'],
    ['-1', 0, 10, 2, '分数须在 0 到 10 之间'],
  ];
  for (const [typed, min, max, decimals, refusal] of cases) assert.equal(checkScore(typed, min, max, decimals), refusal, typed);
});

test('item sums are written with the decimals and are empty while an item is missing', () => {
  assert.equal(sumOf(['0.1', '0.2'], 2), '0.30');
  assert.equal(sumOf(['50', '30'], 0), '80');
  assert.equal(sumOf(['50', ''], 2), '');
  assert.equal(sumOf(['50', 'x'], 2), '');
});

test('scoring is open in state "1" or with automatic scoring, and the closed states say so', () => {
  const cases = [
    ['1', {}, true, '评分进行中'],
    ['0', {}, false, '评分未开始'],
    ['2', {}, false, '评分已暂停'],
    ['2', { on_auto_grade: '1' }, true, '评分进行中'],
  ];
  for (const [pause, setting, open, words] of cases) {
    assert.equal(scoringOpen(pause, setting), open, pause);
    assert.equal(pauseText(pause, setting), words, pause);
  }
});

test('upload paths become page addresses', () => {
  assert.equal(assetUrl('upload/a.png'), '/upload/a.png');
  assert.equal(assetUrl('/upload/a.png'), '/upload/a.png');
  assert.equal(assetUrl('http://x/a.png'), 'http://x/a.png');
  assert.equal(assetUrl(''), '');
});

// The table of cases the store's tests run too: the pages show the server's result rows as the workbooks
// do, and the rule preview (what a total becomes after a change) agrees with the server's judges' totals.
const roundResults = JSON.parse(readFileSync(new URL('../../tests/fixtures/round_results.json', import.meta.url), 'utf8'));

test('result rows read as every page and workbook shows them', () => {
  for (const c of roundResults.cases) {
    const setting = c.settings;
    for (const row of c.expect) {
      const at = `${c.name}: player ${row.player}`;
      assert.equal(resultText(row, setting), row.shown, at);
      assert.equal(hasResult(row), row.state === 'scored', at);
    }
  }
  // A row from a server that sends no state shows its total as it is.
  assert.equal(resultText({ total: '85.5' }, { round_num: '2', symbol: '分' }), '85.50分');
  assert.equal(hasResult({ total: '0' }), true);
});

test('the rule preview gives the judges\' totals of the table of cases', () => {
  for (const c of roundResults.cases) {
    const setting = c.settings;
    c.players.forEach((player, i) => {
      const row = c.expect.find((r) => r.player === i + 1);
      const scores = c.remaining ? c.remaining[i] : player.scores.filter((s) => s !== null);
      const at = `${c.name}: player ${i + 1}`;
      const judges = row.rule_total ?? (c.voting ? row.judges_total : row.total);
      assert.equal(ruleTotal(scores, setting), formatNumber(judges, setting), at);
      if (row.state !== 'scored') assert.equal(scoresNeeded(setting) - scores.length, row.needed, at);
    });
  }
});
