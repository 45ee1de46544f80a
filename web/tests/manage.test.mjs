// The organiser's management page driven in Chromium against the real server, opened at the machine's
// network address as a venue PC would be.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { test } from 'node:test';
import ExcelJS from 'exceljs';
import jsQR from 'jsqr';
import { seedScores } from './support/scores.mjs';
import { useServerAndBrowser } from './support/env.mjs';
import { GradeServer } from './support/server.mjs';

const env = useServerAndBrowser();

// The smallest PNG: one white pixel.
const png = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8/5+hHgAHggJ/PchI7wAAAABJRU5ErkJggg==', 'base64');
const desktop = { width: 1400, height: 900 };
const pad = (n) => String(n).padStart(2, '0');
// The value a datetime-local input takes for a Unix time, in the browser's (and this process's) zone.
const pickerValue = (seconds) => {
  const d = new Date(seconds * 1000);
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}T${pad(d.getHours())}:${pad(d.getMinutes())}`;
};

async function openPage(hash = '/manage') {
  const page = await env.browser.newPage({ viewport: desktop, acceptDownloads: true });
  page.setDefaultTimeout(10000);
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.errors = errors;
  await page.goto(`${env.server.origin}/html#${hash}`);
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

// The text a QR code image on the page encodes, read from its pixels.
async function qrText(image) {
  const { width, height, data } = await image.evaluate(async (img) => {
    await img.decode();
    const canvas = document.createElement('canvas');
    canvas.width = img.naturalWidth;
    canvas.height = img.naturalHeight;
    const context = canvas.getContext('2d');
    context.drawImage(img, 0, 0);
    const pixels = context.getImageData(0, 0, canvas.width, canvas.height);
    return { width: pixels.width, height: pixels.height, data: Array.from(pixels.data) };
  });
  return jsQR(Uint8ClampedArray.from(data), width, height)?.data;
}

async function toast(page, text) {
  await page.locator('.toast', { hasText: text }).first().waitFor();
}

async function api(route, params) {
  const reply = await env.server.api(route, params);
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
  await roundRow.getByRole('button', { name: '字段名称' }).click();
  await page.fill('input[name=column_2]', '曲目');
  await page.fill('input[name=column_3]', '学院');
  await page.getByRole('button', { name: '保存' }).click();
  await toast(page, '字段名称已保存');
  await roundRow.getByText('3. 学院').waitFor();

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
  assert.deepEqual((await workbookRows(template.buffer)).rows, [['排序', '姓名', '曲目', '学院']]);
  const book = new ExcelJS.Workbook();
  const sheet = book.addWorksheet('Sheet1');
  sheet.addRows([['排序', '姓名', '曲目', '学院'], [1, '李雷', '青春', '文学院'], [2, '韩梅梅', '小幸运', '理学院'],
    [null, '王芳', '夜空', '艺术学院']]);
  await page.setInputFiles('input[aria-label="导入选手表格"]', {
    name: 'players.xlsx',
    mimeType: 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet',
    buffer: Buffer.from(await book.xlsx.writeBuffer()),
  });
  await page.locator('[data-import-result]', { hasText: '新增 3 名选手' }).waitFor();
  const playerRows = page.locator('table.players tbody tr');
  await playerRows.nth(2).waitFor();
  assert.deepEqual(await page.locator('table.players thead th').allInnerTexts(), ['排序', '照片', '姓名', '曲目', '学院', '操作']);
  assert.match(await playerRows.nth(2).innerText(), /100\s+王芳\s+夜空\s+艺术学院/);
  const players = (await api('gradePlayer/getList', { acid, grade_id: gradeId, page: 1, limit: 10 })).data;
  assert.deepEqual(players.map((p) => p.column_1), ['李雷', '韩梅梅', '王芳']);

  // A workbook the server cannot read is refused with its reason, and nothing is imported.
  await page.setInputFiles('input[aria-label="导入选手表格"]', { name: 'notes.xlsx', mimeType: 'text/plain', buffer: Buffer.from('not a workbook') });
  const refused = page.locator('[data-import-result].bad');
  await refused.waitFor();
  assert.match(await refused.innerText(), /“notes.xlsx”未导入：.+/);
  assert.equal((await api('gradePlayer/getList', { acid, grade_id: gradeId, page: 1, limit: 10 })).count, 3);

  // A photo for one player, uploaded from the player form.
  await playerRows.first().getByRole('button', { name: '编辑' }).click();
  await page.setInputFiles('input[aria-label=上传照片]', { name: 'lilei.png', mimeType: 'image/png', buffer: png });
  await page.locator('.modal .thumb img').waitFor();
  await page.getByRole('button', { name: '保存' }).click();
  await toast(page, '选手已保存');
  const photo = (await api('gradePlayer/detail', { id: players[0].id })).data.img;
  assert.match(photo, /^upload\/.+\.png$/);
  await playerRows.first().locator(`.cell-thumb img[src="/${photo}"]`).waitFor();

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
  // Each link carries that judge's private key, which phones elsewhere sign in with.
  const keys = Object.fromEntries((await api('judgeKey/getList', { acid })).data.map((k) => [String(k.judges_id), k.key]));
  assert.equal(new Set(Object.values(keys)).size, 2);
  for (const [i, judge] of judges.entries()) {
    const href = await judgeRows.nth(i).locator('[data-judge-link]').getAttribute('href');
    assert.equal(href, `http://${env.server.host}:${env.server.port}/html#/judge?judges_id=${judge.id}&key=${keys[judge.id]}`);
    assert.equal(await qrText(judgeRows.nth(i).locator('.qr-thumb img')), href);
  }
  // Opened at localhost, the page still hands out the address phones can reach.
  const local = await env.browser.newPage({ viewport: desktop });
  await local.goto(`http://127.0.0.1:${env.server.port}/html#/manage/activity/${acid}/judges`);
  const localLink = local.locator('table.judges [data-judge-link]').first();
  await localLink.waitFor();
  assert.equal(await localLink.getAttribute('href'),
    `http://${env.server.host}:${env.server.port}/html#/judge?judges_id=${judges[0].id}&key=${keys[judges[0].id]}`);
  await local.close();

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
  assert.match(await rankRows.nth(0).innerText(), /^1\s+李雷\s+青春\s+文学院\s+27.8$/); // (27.5 + 28) / 2, one decimal
  // Nobody scored her yet: said so, not shown as a total of 0.
  assert.match(await rankRows.nth(2).innerText(), /^3\s+王芳\s+夜空\s+艺术学院\s+未评分$/);
  await page.keyboard.press('Escape');

  const ranking = await downloaded(page, () => page.getByRole('button', { name: '导出排名' }).click());
  assert.equal(ranking.name, '选手排名.xlsx');
  const rankBook = await workbookRows(ranking.buffer);
  assert.deepEqual(rankBook.rows[0], ['场次名称', '选手Id', '选手照片', '选手成绩', '选手排名', '姓名', '曲目', '学院']);
  assert.deepEqual(rankBook.rows.slice(1).map((r) => [r[0], r[1], r[3], r[4], r[5]]), [
    ['初赛', String(first.id), '27.8', '1', '李雷'],
    ['初赛', String(players[1].id), '0', '2', '韩梅梅'],
    ['初赛', String(players[2].id), '0', '3', '王芳'],
  ]);
  const details = await downloaded(page, () => page.getByRole('button', { name: '导出详细记录' }).click());
  assert.equal(details.name, '详细记录.xlsx');
  const detailBook = await workbookRows(details.buffer);
  assert.deepEqual(detailBook.rows[0], ['id', '评委', '所属分组', '所属场次', '选手成绩', '打分时间', '姓名', '曲目', '学院']);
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

  // Without score records the items unlock; their item scores remain, so the server still refuses to
  // delete one, and says why.
  await page.getByRole('link', { name: '评分项' }).click();
  const itemRow = page.locator('table.items tbody tr', { hasText: '台风' });
  await itemRow.getByRole('button', { name: '编辑' }).waitFor();
  assert.equal(await page.locator('[data-locked]').count(), 0);
  await itemRow.getByRole('button', { name: '删除' }).click();
  await page.locator('[data-confirm]').click();
  await page.locator('.toast.error', { hasText: '已经产生数据无法修改' }).waitFor();
  assert.equal((await api('gradeItem/getList', { acid })).count, 2);

  // Following the show: with automatic refresh on, a new score appears without a click.
  await page.getByRole('link', { name: '成绩' }).click();
  await page.locator('table.scores', { hasText: '没有打分记录' }).waitFor();
  await page.locator('input[name=follow]').check();
  await seedScores(page, { acid, gradeId, playerId: players[1].id, scores: [{ judges_id: judges[1].id, score: '26' }] });
  await page.locator('table.scores tbody tr[data-id]', { hasText: '韩梅梅' }).waitFor({ timeout: 15000 });
  assert.deepEqual(page.errors, []);
});

test('judges come from a workbook and get photos; judges and players are deleted one by one or all at once', async () => {
  const now = Math.floor(Date.now() / 1000);
  await api('active/create', { active_name: `评委导入 ${now}`, begin_time: now, end_time: now + 3600 });
  const acid = String((await api('active/getList', { page: 1, limit: 1 })).data[0].id);
  const page = await openPage(`/manage/activity/${acid}/judges`);

  const template = await downloaded(page, () => page.getByRole('button', { name: '下载导入模板' }).click());
  assert.equal(template.name, '评委数据.xlsx');
  assert.deepEqual(await workbookRows(template.buffer), { name: 'Sheet1', rows: [['排序', '评委名称']] });
  const book = new ExcelJS.Workbook();
  book.addWorksheet('Sheet1').addRows([['排序', '评委名称'], [2, '王教授'], [null, '赵老师'], [1, '陈老师', '多余的一列']]);
  await page.setInputFiles('input[aria-label="导入评委表格"]', {
    name: 'judges.xlsx', mimeType: 'application/octet-stream', buffer: Buffer.from(await book.xlsx.writeBuffer()),
  });
  await page.locator('[data-import-result]', { hasText: '新增 3 名评委' }).waitFor();
  const rows = page.locator('table.judges tbody tr[data-id]');
  await rows.nth(2).waitFor();
  assert.deepEqual((await rows.locator('td.name').allInnerTexts()), ['陈老师', '王教授', '赵老师']);

  await rows.first().getByRole('button', { name: '编辑' }).click();
  await page.setInputFiles('input[aria-label=上传照片]', { name: 'chen.png', mimeType: 'image/png', buffer: png });
  await page.locator('.modal .thumb img').waitFor();
  await page.getByRole('button', { name: '保存' }).click();
  await toast(page, '评委已保存');
  await rows.first().locator('.cell-thumb img').waitFor();

  // One sheet with every judge's code, headed by the activity's name.
  await page.getByRole('button', { name: '打印全部二维码' }).click();
  const cards = page.locator('.print-sheet .qr-card');
  await cards.nth(2).locator('img').waitFor();
  assert.equal(await page.locator('.print-title').innerText(), `评委导入 ${now}`);
  const second = await rows.nth(1).getAttribute('data-id');
  const secondKey = (await api('judgeKey/getList', { acid })).data.find((k) => String(k.judges_id) === second).key;
  assert.equal(await qrText(cards.nth(1).locator('img')),
    `http://${env.server.host}:${env.server.port}/html#/judge?judges_id=${second}&key=${secondKey}`);
  await page.keyboard.press('Escape');
  await cards.first().waitFor({ state: 'detached' });

  await rows.filter({ hasText: '赵老师' }).getByRole('button', { name: '删除' }).click();
  await page.getByRole('button', { name: '取消' }).click();
  assert.equal((await api('gradeJudges/getList', { acid, page: 1, limit: 10 })).count, 3);
  await rows.filter({ hasText: '赵老师' }).getByRole('button', { name: '删除' }).click();
  await page.locator('[data-confirm]').click();
  await toast(page, '评委已删除');
  await page.locator('.pager', { hasText: '共 2 条' }).waitFor();
  await page.getByRole('button', { name: '清空评委' }).click();
  await page.locator('[data-confirm]').click();
  await toast(page, '评委已清空');
  await page.locator('table.judges', { hasText: '还没有评委' }).waitFor();
  assert.equal((await api('gradeJudges/getList', { acid, page: 1, limit: 10 })).count, 0);

  // Players likewise, within their round.
  const round = (await api('grade/edit', { acid, name: '复赛', sort: '1' })).data;
  for (const [sort, name] of [['1', '甲'], ['2', '乙'], ['3', '丙']]) {
    await api('gradePlayer/edit', { acid, grade_id: round.id, sort, column_1: name });
  }
  await page.getByRole('link', { name: '选手' }).click();
  const players = page.locator('table.players tbody tr[data-id]');
  await players.nth(2).waitFor();
  await players.filter({ hasText: '乙' }).getByRole('button', { name: '删除' }).click();
  await page.locator('[data-confirm]').click();
  await toast(page, '选手已删除');
  await page.locator('.pager', { hasText: '共 2 条' }).waitFor();
  await page.getByRole('button', { name: '清空本场次' }).click();
  await page.locator('[data-confirm]').click();
  await toast(page, '本场次选手已清空');
  await page.locator('table.players', { hasText: '本场次还没有选手' }).waitFor();
  assert.equal((await api('gradePlayer/getList', { acid, grade_id: round.id, page: 1, limit: 10 })).count, 0);
  assert.deepEqual(page.errors, []);
});

test('the activity list filters by time state and name, pages on the env.server, and the recycle bin restores', async () => {
  const now = Math.floor(Date.now() / 1000);
  const tag = `批次${now}`;
  const seed = [
    ...Array.from({ length: 23 }, (_, i) => [`${tag} 进行 ${pad(i)}`, now - 3600, now + 3600]),
    [`${tag} 未来 A`, now + 3600, now + 7200],
    [`${tag} 未来 B`, now + 3600, now + 7200],
    [`${tag} 往届`, now - 7200, now - 3600],
  ];
  for (const [active_name, b, e] of seed) await api('active/create', { active_name, begin_time: b, end_time: e });
  const page = await openPage();
  const rows = page.locator('table.activity-list tbody tr[data-acid]');
  const pager = page.locator('.pager');

  await page.fill('input[aria-label=活动名称]', tag);
  await page.getByRole('button', { name: '搜索' }).click();
  await pager.getByText('共 26 条').waitFor();
  assert.equal(await rows.count(), 20);
  assert.match(await rows.first().innerText(), /往届/); // newest first
  await pager.getByRole('button', { name: '下一页' }).click();
  await pager.getByText('第 2 / 2 页').waitFor();
  assert.equal(await rows.count(), 6);

  for (const [state, count, label] of [['未开始', 2, '未来'], ['已结束', 1, '往届'], ['进行中', 23, '进行']]) {
    await page.getByRole('tab', { name: state }).click();
    await pager.getByText(`共 ${count} 条`).waitFor();
    for (const text of await rows.allInnerTexts()) assert.match(text, new RegExp(`${label}[\\s\\S]*${state}`), state);
  }
  await page.getByRole('tab', { name: '全部' }).click();
  await page.fill('input[aria-label=活动名称]', `${tag} 未来`);
  await page.getByRole('button', { name: '搜索' }).click();
  await pager.getByText('共 2 条').waitFor();

  // Editing keeps the stored times in the pickers; an end before the start is refused before sending.
  const target = rows.filter({ hasText: '未来 A' });
  const acid = await target.getAttribute('data-acid');
  await target.getByRole('button', { name: '编辑' }).click();
  assert.equal(await page.inputValue('input[name=begin_time]'), pickerValue(now + 3600));
  await page.fill('input[name=end_time]', pickerValue(now));
  await page.getByRole('button', { name: '保存' }).click();
  await page.locator('.field-error', { hasText: '结束时间须晚于开始时间' }).waitFor();
  await page.fill('input[name=end_time]', pickerValue(now + 86400));
  await page.fill('input[name=active_name]', `${tag} 未来 A（决赛）`);
  await page.getByRole('button', { name: '保存' }).click();
  await toast(page, '活动已保存');
  const edited = (await api('active/detail', { acid })).data;
  assert.equal(edited.active_name, `${tag} 未来 A（决赛）`);
  assert.equal(Number(edited.end_time), Math.floor((now + 86400) / 60) * 60);

  // Into the recycle bin and back.
  await rows.filter({ hasText: '未来 B' }).getByRole('button', { name: '移入回收站' }).click();
  await page.locator('[data-confirm]').click();
  await toast(page, '已移入回收站');
  await pager.getByText('共 1 条').waitFor();
  await page.getByRole('link', { name: '回收站' }).click();
  const binRow = page.locator('table.grid tbody tr', { hasText: `${tag} 未来 B` });
  await binRow.getByRole('button', { name: '恢复' }).click();
  await toast(page, '已恢复');
  await page.locator('table.grid tbody tr', { hasText: `${tag} 未来 B` }).waitFor({ state: 'detached' });
  const listed = (await api('active/getList', { active_name: `${tag} 未来`, page: 1, limit: 10 })).data;
  assert.deepEqual(listed.map((a) => a.active_name).sort(), [`${tag} 未来 A（决赛）`, `${tag} 未来 B`]);
  assert.deepEqual(page.errors, []);
});

test('pictures, appearance, style sheets and terminal switches are edited and stored', async () => {
  const now = Math.floor(Date.now() / 1000);
  await api('active/create', { active_name: `外观 ${now}`, begin_time: now, end_time: now + 3600 });
  const acid = String((await api('active/getList', { page: 1, limit: 1 })).data[0].id);
  const page = await openPage('/manage/pictures');

  // The picture library: upload two, delete one.
  await page.setInputFiles('input[aria-label=上传图片]', [
    { name: 'Stage.PNG', mimeType: 'image/png', buffer: png },
    { name: 'poster.png', mimeType: 'image/png', buffer: png },
  ]);
  await toast(page, '已上传 2 张图片');
  const cards = page.locator('.picture-card');
  await cards.filter({ hasText: 'Stage.PNG' }).waitFor();
  await cards.filter({ hasText: 'poster.png' }).getByRole('button', { name: '删除' }).click();
  await page.locator('[data-confirm]').click();
  await toast(page, '已从图片库删除');
  await cards.filter({ hasText: 'poster.png' }).waitFor({ state: 'detached' });
  const library = (await api('upload/getList', { page: 1, limit: 10 })).data;
  assert.equal(library[0].name, 'Stage.PNG'); // newest first
  assert.equal(library.some((p) => p.name === 'poster.png'), false);
  assert.match(library[0].path, /^upload\/.+\.png$/);

  // The activity's picture chosen from the library.
  await page.goto(`${env.server.origin}/html#/manage`);
  await page.locator('table.activity-list tbody tr', { hasText: `外观 ${now}` }).getByRole('button', { name: '编辑' }).click();
  await page.getByRole('button', { name: '从图片库选择' }).click();
  await page.locator('.picture-tile', { hasText: 'Stage.PNG' }).click();
  await page.getByRole('button', { name: '保存' }).click();
  await toast(page, '活动已保存');
  assert.equal((await api('active/detail', { acid })).data.img, library[0].path);
  await page.locator(`tr[data-acid="${acid}"] .cell-thumb img[src="/${library[0].path}"]`).waitFor();

  // Appearance of the big screen: a colour typed shows in the preview and is stored; an emptied size is
  // refused with the server's message next to it.
  await page.goto(`${env.server.origin}/html#/manage/activity/${acid}/appearance`);
  await page.fill('input[name=total_color]', '#ff0000');
  // The preview is the big screen itself, scaled down: its total takes the typed colour before saving.
  await page.frameLocator('[data-preview-frame]').locator('[data-test=total]').evaluate((el) =>
    new Promise((ok) => {
      const check = () => (getComputedStyle(el).color === 'rgb(255, 0, 0)' ? ok() : requestAnimationFrame(check));
      check();
    }));
  await page.fill('input[name=score_size]', '');
  await page.getByRole('button', { name: '保存外观' }).click();
  await page.locator('tr[data-element=score] .field-error', { hasText: 'score_size不能为空' }).waitFor();
  await page.fill('input[name=score_size]', '32');
  await page.getByRole('button', { name: '保存外观' }).click();
  await toast(page, '外观已保存');
  const pc = (await api('gradeSkin/detail', { acid, cate: '1' })).data;
  assert.deepEqual([pc.total_color, pc.score_size, pc.player_title_size], ['#ff0000', '32', '24']);

  // The judge page's look: the button colour from the colour picker.
  await page.getByRole('tab', { name: '评委端 · 打分页' }).click();
  await page.locator('input[aria-label=按钮颜色]').fill('#00aa55');
  await page.selectOption('select[name=item_weight]', 'bold');
  await page.getByRole('button', { name: '保存外观' }).click();
  await toast(page, '外观已保存，评委端将刷新');
  const h5 = (await api('gradeSkin/detail', { acid, cate: '3' })).data;
  assert.deepEqual([h5.button_color, h5.item_weight], ['#00aa55', 'bold']);

  // Style sheets longer than any URL carry, sent in the encrypted body.
  const sheet = `.player-name { letter-spacing: 2px; }\n${'/* 舞台 */ .x { color: #123; }\n'.repeat(400)}`;
  await page.getByRole('link', { name: '自定义样式' }).click();
  await page.fill('textarea[name=pc]', sheet);
  await page.fill('textarea[name=h5]', 'body { background: #000; }');
  await page.getByRole('button', { name: '保存样式' }).click();
  await toast(page, '自定义样式已保存');
  assert.deepEqual((await api('gradeSetting/getDiyCss', { acid })).data, { pc: sheet, h5: 'body { background: #000; }' });

  // Terminal switches.
  await page.getByRole('link', { name: '终端设置' }).click();
  await page.locator('input[name=netstatus_on]').uncheck();
  await page.fill('input[name=refreshbutton_color]', '#336699');
  await page.getByRole('button', { name: '保存' }).click();
  await toast(page, '终端设置已保存');
  const client = (await api('clientSetting/detail')).data;
  assert.deepEqual([client.netstatus_on, client.client_name_on, client.refreshbutton_color], ['0', '1', '#336699']);
  assert.deepEqual(page.errors, []);
});

test('the system page shows version information and ends the server only after confirmation', async () => {
  const own = await GradeServer.start();
  try {
    const page = await env.browser.newPage({ viewport: desktop });
    page.setDefaultTimeout(10000);
    await page.goto(`${own.origin}/html#/manage/system`);
    await page.locator('[data-version]').waitFor();
    // The program's own version, as `grade --version` names it.
    const version = execFileSync(join(own.install, 'grade'), ['--version'], { encoding: 'utf8' }).trim();
    assert.match(version, /^grade \d+\.\d+\.\d+$/);
    assert.equal(`grade ${await page.locator('[data-program-version]').textContent()}`, version);
    await page.getByRole('button', { name: '退出服务…' }).click();
    await page.getByRole('button', { name: '取消' }).click();
    assert.equal((await own.api('clientSetting/detail')).code, 0);
    assert.equal(own.process.exitCode, null);
    await page.getByRole('button', { name: '退出服务…' }).click();
    await page.locator('[data-confirm]').click();
    await page.locator('[data-exited]').waitFor();
    await own.exited;
    assert.equal(own.process.exitCode, 1);
    // With the server gone, the page says so instead of showing an empty list.
    await page.getByRole('link', { name: '活动' }).click();
    await page.locator('.form-error', { hasText: '无法连接服务器' }).waitFor();
  } finally {
    await own.stop();
  }
});
