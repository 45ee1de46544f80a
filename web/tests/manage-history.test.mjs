// The history of score changes and the database backups on the management page, in Chromium against the
// real server: every change the organiser makes is listed with its reason and address beside the judges'
// scores, filtered and exported; a downloaded backup brings back exactly what it held, and a file that is
// no database is refused without touching the data.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import ExcelJS from 'exceljs';
import { seedScores } from './support/scores.mjs';
import { manageTools } from './support/manage.mjs';
import { seedShow, useShowServer } from './support/show.mjs';

const env = useShowServer();
const pad = (n) => String(n).padStart(2, '0');
const pickerValue = (seconds) => {
  const d = new Date(seconds * 1000);
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}T${pad(d.getHours())}:${pad(d.getMinutes())}`;
};

const { openManage, api, downloaded } = manageTools(env);

async function workbookRows(buffer) {
  const book = new ExcelJS.Workbook();
  await book.xlsx.load(buffer);
  const rows = [];
  book.worksheets[0].eachRow({ includeEmpty: true }, (row) => {
    // Empty cells come back as holes, trailing ones not at all: every row is read to the header's width.
    const values = row.values.slice(1);
    rows.push(Array.from({ length: Math.max(values.length, 13) }, (_, i) => (values[i] === null || values[i] === undefined ? '' : String(values[i]))));
  });
  return rows;
}

// The rows of the history table as the organiser reads them.
async function historyRows(page) {
  return page.locator('table.history-rows tbody tr[data-audit-id]').evaluateAll((rows) => rows.map((tr) => ({
    action: tr.dataset.action,
    who: tr.querySelector('[data-who]').innerText.trim(),
    player: tr.querySelector('[data-player]').innerText.trim(),
    judge: tr.querySelector('[data-judge]').innerText.trim(),
    scores: tr.querySelector('[data-scores]').innerText.trim(),
    items: tr.querySelector('[data-items]').innerText.trim(),
    reason: tr.querySelector('[data-reason]').innerText.trim(),
  })));
}

// Waits until the history table settles on the expected number of rows.
async function waitForRows(page, n) {
  if (n === 0) {
    await page.locator('table.history-rows td.empty').waitFor();
    return;
  }
  await page.waitForFunction((count) => {
    const rows = document.querySelectorAll('table.history-rows tbody tr[data-audit-id]');
    return rows.length === count;
  }, n);
}

async function toast(page, text) {
  await page.locator('.toast', { hasText: text }).first().waitFor();
}

async function scoreOf(acid, gradeId, judgeId) {
  const rows = (await api('gradeLog/getList', { acid, grade_id: gradeId, judges_id: judgeId, page: 1, limit: 10 })).data;
  return rows.map((r) => Number(r.score));
}

test('every change to scores is listed with who, what and why, filtered and exported; backups restore what they held', async () => {
  const show = await seedShow(env.server, {
    name: '变更记录',
    rounds: [
      { name: '初赛', captions: ['姓名', '曲目'], players: [['张三', '青花瓷'], ['李四', '夜曲']] },
      { name: '复赛', captions: ['姓名'], players: [['王五']] },
    ],
    items: [{ name: '台风', min_score: '0', max_score: '10' }, { name: '唱功', min_score: '0', max_score: '20' }],
    // The total is typed, not summed from the items, so the organiser may correct it alone.
    setting: { mode: '1', on_auto_score: '0', round_num: '1' },
  });
  const [first, second] = show.rounds;
  const [jia, yi, bing] = show.judges;
  const [taifeng, changgong] = show.items;
  const { context, page } = await openManage(`/manage/activity/${show.acid}/results`);

  // Judges score over the live channel: two for 张三, one for 李四, one in the second round.
  await seedScores(page, {
    acid: show.acid, gradeId: first.id, playerId: first.players[0].id,
    scores: [
      { judges_id: jia.id, score: '25', itemScore: { [taifeng.id]: 8, [changgong.id]: 17 } },
      { judges_id: yi.id, score: '28', itemScore: { [taifeng.id]: 9, [changgong.id]: 19 } },
    ],
  });
  await seedScores(page, {
    acid: show.acid, gradeId: first.id, playerId: first.players[1].id,
    scores: [{ judges_id: bing.id, score: '22', itemScore: { [taifeng.id]: 7, [changgong.id]: 15 } }],
  });
  await seedScores(page, {
    acid: show.acid, gradeId: second.id, playerId: second.players[0].id,
    scores: [{ judges_id: jia.id, score: '20', itemScore: { [taifeng.id]: 6, [changgong.id]: 14 } }],
  });
  await page.reload();
  await page.selectOption('select[name=grade_id]', first.id);
  const scoreRow = (judge) => page.locator('table.scores tbody tr[data-id]', { hasText: judge.name });
  await scoreRow(bing).waitFor();

  // The organiser's four kinds of change, each with its reason.
  await scoreRow(jia).getByRole('button', { name: '改总分' }).click();
  await page.fill('input[name=score]', '26');
  await page.fill('.modal input[name=reason]', '评委口误');
  await page.getByRole('button', { name: '保存' }).click();
  await toast(page, '总分已更正');

  await scoreRow(yi).getByRole('button', { name: '改评分项' }).click();
  await page.fill(`input[name=item_${taifeng.id}]`, '10');
  await page.fill('.modal input[name=reason]', '录入错误');
  await page.getByRole('button', { name: '保存' }).click();
  await toast(page, '评分项打分已更正');

  await scoreRow(bing).getByRole('button', { name: '删除' }).click();
  await page.fill('.modal input[name=reason]', '重复打分');
  await page.click('[data-confirm]');
  await toast(page, '打分记录已删除');

  await page.selectOption('select[name=grade_id]', second.id);
  await scoreRow(jia).waitFor();
  await page.getByRole('button', { name: '清空本场次打分' }).click();
  await page.fill('.modal input[name=reason]', '复赛重赛');
  await page.click('[data-confirm]');
  await toast(page, '本场次打分记录已清空');

  // The whole activity's history, newest first.
  await page.click('[data-view-history]');
  await waitForRows(page, 8);
  const organiser = `管理员 ${env.server.host}`;
  const rows = await historyRows(page);
  const expected = [
    { action: 'cleared', who: organiser, player: '王五', judge: '评委甲', scores: '20.0 → —', reason: '复赛重赛' },
    { action: 'deleted', who: organiser, player: '李四 夜曲', judge: '评委丙', scores: '22.0 → —', reason: '重复打分' },
    { action: 'changed', who: organiser, player: '张三 青花瓷', judge: '评委乙', scores: '28.0 → 29.0', reason: '录入错误' },
    { action: 'changed', who: organiser, player: '张三 青花瓷', judge: '评委甲', scores: '25.0 → 26.0', reason: '评委口误' },
    { action: 'created', player: '王五', judge: '评委甲', scores: '— → 20.0', reason: '' },
    { action: 'created', player: '李四 夜曲', judge: '评委丙', scores: '— → 22.0', reason: '' },
    { action: 'created', player: '张三 青花瓷', judge: '评委乙', scores: '— → 28.0', reason: '' },
    { action: 'created', player: '张三 青花瓷', judge: '评委甲', scores: '— → 25.0', reason: '' },
  ];
  for (const [i, want] of expected.entries()) {
    const { who, items, ...got } = rows[i];
    const { who: wantWho, ...rest } = want;
    assert.deepEqual(got, rest, `history row ${i}`);
    if (wantWho) assert.equal(who, wantWho, `history row ${i}: the organiser and the address`);
    else assert.match(who, /^评委终端/, `history row ${i}: a judge's terminal`);
  }
  // Item scores read by name: the corrected item alone, the new record's items all.
  assert.equal(rows[2].items, '台风 9.0 → 10.0');
  assert.match(rows[7].items, /台风 8\.0\s*唱功 17\.0/);

  // Filters: one judge; then time ranges around now (a range in the future holds nothing).
  await page.selectOption('select[name=history_judges_id]', jia.id);
  await waitForRows(page, 4);
  assert.deepEqual((await historyRows(page)).map((r) => [r.action, r.player, r.reason]), [
    ['cleared', '王五', '复赛重赛'], ['changed', '张三 青花瓷', '评委口误'], ['created', '王五', ''], ['created', '张三 青花瓷', ''],
  ]);
  const now = Math.floor(Date.now() / 1000);
  // Each case differs from the one before, so that every wait sees the new answer.
  for (const [from, to, n] of [[now + 120, '', 0], [now - 3600, now + 120, 4], ['', now - 3600, 0]]) {
    await page.fill('input[name=history_from]', from === '' ? '' : pickerValue(from));
    await page.fill('input[name=history_to]', to === '' ? '' : pickerValue(to));
    await waitForRows(page, n);
  }
  await page.getByRole('button', { name: '不限时间' }).click();
  await waitForRows(page, 4);
  await page.selectOption('select[name=history_grade_id]', first.id);
  await waitForRows(page, 2);

  // The export holds the rows of the current filter.
  const book = await downloaded(page, () => page.click('[data-export-audit]'));
  assert.equal(book.name, '审计记录.xlsx');
  const sheet = await workbookRows(book.buffer);
  // Names beside the ids, local time, the actor and its address, item scores by name.
  assert.deepEqual(sheet[0], ['时间', '活动', '场次id', '场次', '选手id', '选手', '评委id', '评委', '打分记录id', '操作者',
    '地址', '终端', '操作', '原总分', '新总分', '原评分项', '新评分项', '原因']);
  assert.deepEqual(sheet.slice(1).map((r) => [r[2], r[4], r[6], r[7], r[9], r[12], r[13], r[14], r[17] ?? '']), [
    [first.id, first.players[0].id, jia.id, '评委甲', '管理员', '修改', '25', '26', '评委口误'],
    [first.id, first.players[0].id, jia.id, '评委甲', '评委端', '新建', '', '25', ''],
  ]);
  for (const row of sheet.slice(1)) {
    assert.match(row[0], /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/);
    assert.ok(row[1] && row[3] && row[5], 'activity, round and player named');
  }
  assert.equal(sheet[1][10], env.server.host);
  assert.match(sheet[2][10], /^[\d.]+$|:/, "the judge terminal's address");
  assert.match(sheet[2][16], /^台风 8(\.0)?，唱功 17(\.0)?$/);

  // From a score row: that player's history in that round.
  await page.click('[data-view-scores]');
  await page.selectOption('select[name=grade_id]', first.id);
  await scoreRow(yi).getByRole('button', { name: '历史' }).click();
  await waitForRows(page, 4);
  assert.equal(await page.locator('select[name=history_player_id]').inputValue(), first.players[0].id);
  assert.deepEqual(new Set((await historyRows(page)).map((r) => r.player)), new Set(['张三 青花瓷']));

  // A backup downloaded now, a change afterwards, then the backup restored from the system section.
  await page.goto(`${env.server.origin}/html#/manage/system`);
  const copy = await downloaded(page, () => page.click('[data-download-db]'));
  assert.match(copy.name, /\.db$/);
  assert.equal(copy.buffer.subarray(0, 16).toString('latin1'), 'SQLite format 3\0');
  const jiaRecord = (await api('gradeLog/getList', { acid: show.acid, grade_id: first.id, judges_id: jia.id, page: 1, limit: 1 })).data[0];
  await api('gradeLog/edit', { acid: show.acid, id: String(jiaRecord.id), score: '30' });
  assert.deepEqual(await scoreOf(show.acid, first.id, jia.id), [30]);

  const restored = (what) => page.locator('[data-restore-result].ok', { hasText: what }).waitFor();
  await page.setInputFiles('input[aria-label="选择要恢复的备份文件"]', { name: copy.name, mimeType: 'application/octet-stream', buffer: copy.buffer });
  await page.locator('.modal', { hasText: '当前数据库会先自动备份' }).waitFor();
  await page.click('[data-confirm]');
  await restored(copy.name);
  assert.deepEqual(await scoreOf(show.acid, first.id, jia.id), [26]);

  // The data replaced was backed up first: it is listed, and restoring it from its row brings 30 back.
  const before = page.locator('table.backup-list tbody tr[data-name$="before-restore.db"]').first();
  await before.waitFor();
  assert.match(await before.innerText(), /\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\s+\S+\s+\d+(\.\d)? (B|KB|MB)/);
  const beforeName = await before.getAttribute('data-name');
  await before.getByRole('button', { name: '恢复' }).click();
  await page.click('[data-confirm]');
  await restored(beforeName);
  assert.deepEqual(await scoreOf(show.acid, first.id, jia.id), [30]);

  // The page shows the restored score.
  await page.goto(`${env.server.origin}/html#/manage/activity/${show.acid}/results`);
  await page.selectOption('select[name=grade_id]', first.id);
  await scoreRow(jia).locator('td.score', { hasText: '30.0' }).waitFor();

  // A text file is refused with the server's reason shown; nothing changes.
  await page.goto(`${env.server.origin}/html#/manage/system`);
  const listed = (await api('backup/getList', {})).count;
  await page.setInputFiles('input[aria-label="选择要恢复的备份文件"]', { name: 'notes.db', mimeType: 'text/plain', buffer: Buffer.from('these are notes, not a database\n'.repeat(20)) });
  await page.click('[data-confirm]');
  const refused = page.locator('[data-restore-result].bad', { hasText: 'notes.db' });
  await refused.waitFor();
  assert.match(await refused.innerText(), /文件“notes\.db”未恢复：.+（当前数据没有改变）/);
  assert.deepEqual(await scoreOf(show.acid, first.id, jia.id), [30]);
  assert.equal((await api('backup/getList', {})).count, listed, 'a refused file takes no backup');

  assert.deepEqual(page.errors, []);
  await context.close();
});
