// The organiser's management page driven in Chromium against the real server, opened at the machine's
// network address as a venue PC would be.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { after, before, test } from 'node:test';
import ExcelJS from 'exceljs';
import { launchBrowser } from './support/browser.mjs';
import { seedScores } from './support/scores.mjs';
import { GradeServer } from './support/server.mjs';

let server;
let browser;
before(async () => {
  server = await GradeServer.start();
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await server?.stop();
});

const desktop = { width: 1400, height: 900 };
const pad = (n) => String(n).padStart(2, '0');
// The value a datetime-local input takes for a Unix time, in the browser's (and this process's) zone.
const pickerValue = (seconds) => {
  const d = new Date(seconds * 1000);
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}T${pad(d.getHours())}:${pad(d.getMinutes())}`;
};

async function openPage(hash = '/manage') {
  const page = await browser.newPage({ viewport: desktop, acceptDownloads: true });
  page.setDefaultTimeout(10000);
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.errors = errors;
  await page.goto(`${server.origin}/html#${hash}`);
  return page;
}

async function workbookRows(buffer) {
  const book = new ExcelJS.Workbook();
  await book.xlsx.load(buffer);
  const sheet = book.worksheets[0];
  const rows = [];
  sheet.eachRow({ includeEmpty: true }, (row) => {
    rows.push(row.values.slice(1).map((v) => (v === null || v === undefined ? '' : String(v))));
  });
  return { name: sheet.name, rows };
}

async function downloaded(page, click) {
  const [file] = await Promise.all([page.waitForEvent('download'), click()]);
  return { name: file.suggestedFilename(), buffer: await readFile(await file.path()) };
}

async function toast(page, text) {
  await page.locator('.toast', { hasText: text }).first().waitFor();
}

async function api(route, params) {
  const reply = await server.api(route, params);
  assert.equal(reply.code, 0, `${route}: ${reply.msg}`);
  return reply;
}

test('an organiser prepares an activity, runs it and corrects and exports its scores', async () => {
  const page = await openPage();
  const now = Math.floor(Date.now() / 1000);
  const name = `校园歌手大赛 ${now}`;

  // Activity: created with date-time pickers, stored as Unix seconds.
  await page.getByRole('button', { name: '新建活动' }).click();
  await page.fill('input[name=active_name]', name);
  await page.fill('input[name=begin_time]', pickerValue(now - 3600));
  await page.fill('input[name=end_time]', pickerValue(now + 7200));
  await page.getByRole('button', { name: '保存' }).click();
  await toast(page, '活动已创建');
  const row = page.locator('table.activity-list tbody tr', { hasText: name });
  await row.getByText('进行中').waitFor();
  const acid = await row.getAttribute('data-acid');
  const stored = (await api('active/detail', { acid })).data;
  assert.equal(stored.active_name, name);
  assert.equal(Number(stored.begin_time), Math.floor((now - 3600) / 60) * 60);
  assert.equal(Number(stored.end_time), Math.floor((now + 7200) / 60) * 60);

  // A round, then two scoring items.
  await row.getByRole('link', { name: '进入' }).click();
  await page.getByRole('button', { name: '新建场次' }).click();
  await page.fill('input[name=name]', '初赛');
  await page.getByRole('button', { name: '保存' }).click();
  await toast(page, '场次已创建');
  const roundRow = page.locator('table.rounds tbody tr', { hasText: '初赛' });
  await roundRow.getByText('项目名称').waitFor();
  const gradeId = await roundRow.getAttribute('data-id');

  await page.getByRole('link', { name: '评分项' }).click();
  for (const [item, min, max] of [['台风', '0', '10'], ['唱功', '0', '20']]) {
    await page.getByRole('button', { name: '添加评分项' }).click();
    await page.fill('input[name=name]', item);
    await page.fill('input[name=min_score]', min);
    await page.fill('input[name=max_score]', max);
    await page.getByRole('button', { name: '保存' }).click();
    await toast(page, '评分项已添加');
    await page.locator('table.items tbody tr', { hasText: item }).waitFor();
  }
  const items = (await api('gradeItem/getList', { acid })).data;
  assert.deepEqual(items.map((i) => [i.name, i.min_score, i.max_score]), [['台风', '0', '10'], ['唱功', '0', '20']]);

  // Players from a workbook built on the template the page hands out.
  await page.getByRole('link', { name: '选手' }).click();
  await page.locator('table.players').waitFor();
  const template = await downloaded(page, () => page.getByRole('button', { name: '下载导入模板' }).click());
  assert.equal(template.name, '选手导入.xlsx');
  assert.deepEqual((await workbookRows(template.buffer)).rows, [['排序', '姓名', '项目名称']]);
  const book = new ExcelJS.Workbook();
  const sheet = book.addWorksheet('Sheet1');
  sheet.addRows([['排序', '姓名', '项目名称'], [1, '李雷', '青春'], [2, '韩梅梅', '小幸运'], [null, '王芳', '夜空']]);
  await page.setInputFiles('input[aria-label="导入选手表格"]', {
    name: 'players.xlsx',
    mimeType: 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet',
    buffer: Buffer.from(await book.xlsx.writeBuffer()),
  });
  await page.locator('[data-import-result]', { hasText: '新增 3 名选手' }).waitFor();
  const playerRows = page.locator('table.players tbody tr');
  await playerRows.nth(2).waitFor();
  assert.deepEqual(await page.locator('table.players thead th').allInnerTexts(), ['排序', '照片', '姓名', '项目名称', '操作']);
  assert.match(await playerRows.nth(2).innerText(), /100\s+王芳\s+夜空/);
  const players = (await api('gradePlayer/getList', { acid, grade_id: gradeId, page: 1, limit: 10 })).data;
  assert.deepEqual(players.map((p) => p.column_1), ['李雷', '韩梅梅', '王芳']);

  // A workbook the server cannot read is refused with its reason, and nothing is imported.
  await page.setInputFiles('input[aria-label="导入选手表格"]', { name: 'notes.xlsx', mimeType: 'text/plain', buffer: Buffer.from('not a workbook') });
  const refused = page.locator('[data-import-result].bad');
  await refused.waitFor();
  assert.match(await refused.innerText(), /“notes.xlsx”未导入：.+/);
  assert.equal((await api('gradePlayer/getList', { acid, grade_id: gradeId, page: 1, limit: 10 })).count, 3);

  // Judges, each with a link and QR code that opens the judge page signed in at a reachable address.
  await page.getByRole('link', { name: '评委' }).click();
  for (const judge of ['张老师', '李老师']) {
    await page.getByRole('button', { name: '添加评委' }).click();
    await page.fill('input[name=info]', judge);
    await page.getByRole('button', { name: '保存' }).click();
    await toast(page, '评委已添加');
  }
  const judgeRows = page.locator('table.judges tbody tr');
  await judgeRows.nth(1).locator('.qr-thumb img').waitFor();
  const judges = (await api('gradeJudges/getList', { acid, page: 1, limit: 10 })).data;
  assert.deepEqual(judges.map((j) => j.info), ['张老师', '李老师']);
  for (const [i, judge] of judges.entries()) {
    const href = await judgeRows.nth(i).locator('[data-judge-link]').getAttribute('href');
    assert.equal(href, `http://${server.host}:${server.port}/html#/judge?judges_id=${judge.id}`);
    assert.match(await judgeRows.nth(i).locator('.qr-thumb img').getAttribute('src'), /^data:image\/png;base64,/);
  }

  // Settings: average rule, one decimal, a unit, changes allowed after submission.
  await page.getByRole('link', { name: '打分设置' }).click();
  await page.locator('input[name=score_rule][value="1"]').check();
  await page.selectOption('select[name=round_num]', '1');
  await page.fill('input[name=symbol]', '分');
  await page.locator('input[name=on_update_score]').check();
  await page.getByText('开：打分开启期间，评委可以修改已提交的分数。').waitFor();
  await page.getByRole('button', { name: '保存设置' }).click();
  await toast(page, '打分设置已保存');
  const setting = (await api('gradeSetting/detail', { acid })).data;
  assert.deepEqual([setting.score_rule, setting.round_num, setting.symbol, setting.on_update_score, setting.mode],
    ['1', '1', '分', '1', '1']);

  // The show: both judges score the first player, item by item.
  const [first] = players;
  const [taifeng, changgong] = items;
  const seeded = await seedScores(page, {
    acid, gradeId, playerId: first.id,
    scores: [
      { judges_id: judges[0].id, score: '25', itemScore: { [taifeng.id]: 8, [changgong.id]: 17 } },
      { judges_id: judges[1].id, score: '28', itemScore: { [taifeng.id]: 9, [changgong.id]: 19 } },
    ],
  });
  assert.equal(seeded.length, 2);

  // With the mode changed on a page read before the scores, the server's refusal is shown in the form.
  await page.locator('input[name=mode][value="0"]').check();
  await page.getByRole('button', { name: '保存设置' }).click();
  await page.locator('.form-error', { hasText: '已经产生数据无法修改' }).waitFor();
  assert.equal((await api('gradeSetting/detail', { acid })).data.mode, '1');

  // Items are locked now that scores exist.
  await page.getByRole('link', { name: '评分项' }).click();
  await page.locator('[data-locked]').waitFor();
  assert.equal(await page.getByRole('button', { name: '添加评分项' }).isDisabled(), true);

  // Results: filter by judge, correct a total, correct item scores (recomputed total).
  await page.getByRole('link', { name: '成绩' }).click();
  const scoreRows = page.locator('table.scores tbody tr[data-id]');
  await scoreRows.nth(1).waitFor();
  await page.selectOption('select[name=judges_id]', String(judges[0].id));
  await page.locator('.pager', { hasText: '共 1 条' }).waitFor();
  const mine = scoreRows.first();
  const recordId = await mine.getAttribute('data-id');
  assert.match(await mine.innerText(), /张老师/);
  await mine.getByRole('button', { name: '改总分' }).click();
  await page.fill('input[name=score]', '24.5');
  await page.getByRole('button', { name: '保存' }).click();
  await toast(page, '总分已更正');
  await mine.locator('td.score', { hasText: '24.5' }).waitFor();

  await mine.getByRole('button', { name: '改评分项' }).click();
  await page.fill(`input[name=item_${taifeng.id}]`, '11');
  await page.getByRole('button', { name: '保存' }).click();
  await page.locator('.field-error', { hasText: '不能高于 10' }).waitFor();
  await page.fill(`input[name=item_${taifeng.id}]`, '9.5');
  await page.fill(`input[name=item_${changgong.id}]`, '18');
  await page.getByRole('button', { name: '保存' }).click();
  await toast(page, '评分项打分已更正');
  await mine.locator('td.score', { hasText: '27.5' }).waitFor();
  const itemScores = (await api('gradeLogItem/getList', { acid, grade_log_id: recordId })).data;
  assert.deepEqual(Object.fromEntries(itemScores.map((s) => [s.item_id, s.score])), { [taifeng.id]: '9.5', [changgong.id]: '18' });

  // The ranking of the round and both exports, read back.
  await page.selectOption('select[name=judges_id]', '');
  await page.selectOption('select[name=grade_id]', gradeId);
  await page.locator('.pager', { hasText: '共 2 条' }).waitFor();
  await page.getByRole('button', { name: '查看排名' }).click();
  const rankRows = page.locator('table.rank tbody tr');
  await rankRows.nth(2).waitFor();
  assert.match(await rankRows.nth(0).innerText(), /^1\s+李雷\s+青春\s+27.8$/); // (27.5 + 28) / 2, one decimal
  assert.match(await rankRows.nth(2).innerText(), /^3\s+王芳\s+夜空\s+0$/);
  await page.keyboard.press('Escape');

  const ranking = await downloaded(page, () => page.getByRole('button', { name: '导出排名' }).click());
  assert.equal(ranking.name, '选手排名.xlsx');
  const rankBook = await workbookRows(ranking.buffer);
  assert.deepEqual(rankBook.rows[0], ['场次名称', '选手Id', '选手照片', '选手成绩', '选手排名', '姓名', '项目名称']);
  assert.deepEqual(rankBook.rows.slice(1).map((r) => [r[0], r[1], r[3], r[4], r[5]]), [
    ['初赛', String(first.id), '27.8', '1', '李雷'],
    ['初赛', String(players[1].id), '0', '2', '韩梅梅'],
    ['初赛', String(players[2].id), '0', '3', '王芳'],
  ]);
  const details = await downloaded(page, () => page.getByRole('button', { name: '导出详细记录' }).click());
  assert.equal(details.name, '详细记录.xlsx');
  const detailBook = await workbookRows(details.buffer);
  assert.deepEqual(detailBook.rows[0], ['id', '评委', '所属分组', '所属场次', '选手成绩', '打分时间', '姓名', '项目名称']);
  assert.deepEqual(detailBook.rows.slice(1).map((r) => [r[1], r[2], r[3], r[4], r[6]]).sort(), [
    ['张老师', '评委', '初赛', '27.5', '李雷'],
    ['李老师', '评委', '初赛', '28', '李雷'],
  ]);

  // Deleting one record, then clearing the round, each after a confirmation.
  await scoreRows.first().getByRole('button', { name: '删除' }).click();
  await page.locator('[data-confirm]').click();
  await toast(page, '打分记录已删除');
  await page.locator('.pager', { hasText: '共 1 条' }).waitFor();
  await page.getByRole('button', { name: '清空本场次打分' }).click();
  await page.locator('[data-confirm]').click();
  await toast(page, '本场次打分记录已清空');
  await page.locator('table.scores', { hasText: '没有打分记录' }).waitFor();
  assert.equal((await api('gradeLog/getList', { acid, page: 1, limit: 10 })).count, 0);
  assert.deepEqual(page.errors, []);
});
