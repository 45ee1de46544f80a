// The management page as an organiser meets it: the mistakes it now catches, what it says before a
// change hits the show, deleted rounds whose records stay reachable, the complete results workbook, and
// a layout that holds at the PC sizes.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { test } from 'node:test';
import ExcelJS from 'exceljs';
import { artifactsDir } from './support/browser.mjs';
import { assertLaidOut, assertLegible, viewports } from './support/layout.mjs';
import { seedScores } from './support/scores.mjs';
import { manageTools } from './support/manage.mjs';
import { seedShow, useShowServer } from './support/show.mjs';

const env = useShowServer();

const { openManage, api, downloaded } = manageTools(env);

const toast = (page, text) => page.locator('.toast', { hasText: text }).first().waitFor();
const confirmText = (page) => page.locator('.confirm-text').innerText();

test('corrections, players and judges: what the page refuses, asks about and says', async () => {
  const direct = await seedShow(env.server, { name: '直接打总分', setting: { mode: '0', min_score: '0', max_score: '100', round_num: '2' } });
  const byItem = await seedShow(env.server, {
    name: '按评分项',
    items: [{ name: '台风', min_score: '0', max_score: '10' }, { name: '唱功', min_score: '0', max_score: '20' }],
    setting: { mode: '1', on_auto_score: '1', min_score: '0', max_score: '100', round_num: '1' },
  });
  // Totals are checked against the activity's range, or the items' sum range in item mode.
  const cases = [
    [direct, '80', [['150', '分数须在 0 到 100 之间'], ['-3', '分数须在 0 到 100 之间'], ['90.123', '最多 2 位小数']], '95.5', '95.50'],
    [byItem, '25', [['31', '分数须在 0 到 30 之间'], ['150', '分数须在 0 到 30 之间']], '28.5', '28.5'],
  ];
  for (const [show, first, refused, accepted, shown] of cases) {
    const [round] = show.rounds;
    const { context, page } = await openManage(`/manage/activity/${show.acid}/results`);
    await seedScores(page, { acid: show.acid, gradeId: round.id, playerId: round.players[0].id, scores: [{ judges_id: show.judges[0].id, score: first }] });
    await page.reload();
    const row = page.locator('table.scores tbody tr[data-id]').first();
    await row.waitFor();
    await row.getByRole('button', { name: '改总分' }).click();
    await page.locator('[data-range]').waitFor();
    for (const [value, message] of refused) {
      await page.fill('input[name=score]', value);
      await page.getByRole('button', { name: '保存' }).click();
      await page.locator('.field-error', { hasText: message }).waitFor();
    }
    assert.equal((await api('gradeLog/getList', { acid: show.acid, page: 1, limit: 10 })).data[0].score, first);
    await page.fill('input[name=score]', accepted);
    await page.getByRole('button', { name: '保存' }).click();
    await toast(page, '总分已更正');
    // The listing shows scores with the activity's decimals.
    await row.locator('td.score', { hasText: new RegExp(`^${shown.replace('.', '\\.')}$`) }).waitFor();
    await context.close();
  }

  // A player without the first column is refused; nothing is stored.
  const { context, page } = await openManage(`/manage/activity/${direct.acid}/players`);
  await page.locator('table.players tbody tr[data-id]').first().waitFor();
  const before = (await api('gradePlayer/getList', { acid: direct.acid, grade_id: direct.rounds[0].id, page: 1, limit: 1 })).count;
  await page.getByRole('button', { name: '添加选手' }).click();
  assert.equal(await page.inputValue('input[name=sort]'), String(before + 1), 'a new player sorts after the last');
  await page.getByRole('button', { name: '保存' }).click();
  await page.locator('.field-error', { hasText: '请填写姓名' }).waitFor();
  assert.equal((await api('gradePlayer/getList', { acid: direct.acid, grade_id: direct.rounds[0].id, page: 1, limit: 1 })).count, before);
  await page.keyboard.press('Escape');

  // A second judge of the same name is asked about (it stays allowed).
  await page.getByRole('link', { name: '评委' }).click();
  await page.locator('table.judges tbody tr[data-id]').first().waitFor();
  await page.getByRole('button', { name: '添加评委' }).click();
  await page.fill('input[name=info]', direct.judges[0].name);
  await page.getByRole('button', { name: '保存' }).click();
  await page.locator('.confirm-text', { hasText: '重名' }).waitFor();
  await page.getByRole('button', { name: '取消' }).last().click();
  await page.locator('.field-error', { hasText: '已有同名评委' }).waitFor();
  assert.equal((await api('gradeJudges/getList', { acid: direct.acid, page: 1, limit: 100 })).count, 3);
  await page.getByRole('button', { name: '保存' }).click();
  await page.locator('[data-confirm]', { hasText: '仍然保存' }).click();
  await toast(page, '评委已添加');
  assert.equal((await api('gradeJudges/getList', { acid: direct.acid, page: 1, limit: 100 })).count, 4);

  // New rounds and items sort next; a new activity's pickers start today.
  await page.getByRole('link', { name: '场次' }).click();
  await page.getByRole('button', { name: '新建场次' }).click();
  assert.equal(await page.inputValue('input[name=sort]'), '2');
  await page.keyboard.press('Escape');
  await page.goto(`${env.server.origin}/html#/manage`);
  await page.getByRole('button', { name: '新建活动' }).click();
  const today = new Date();
  const day = `${today.getFullYear()}-${String(today.getMonth() + 1).padStart(2, '0')}-${String(today.getDate()).padStart(2, '0')}`;
  assert.ok((await page.inputValue('input[name=begin_time]')).startsWith(day));
  assert.ok((await page.inputValue('input[name=end_time]')) > (await page.inputValue('input[name=begin_time]')));
  await page.keyboard.press('Escape');
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('deleting a score under the trimmed rule says what the total becomes; unscored players read as such', async () => {
  const show = await seedShow(env.server, { name: '去掉最高最低', setting: { score_rule: '0', round_num: '2', symbol: '分' } });
  const [round] = show.rounds;
  const { context, page } = await openManage(`/manage/activity/${show.acid}/results`);
  await seedScores(page, {
    acid: show.acid, gradeId: round.id, playerId: round.players[0].id,
    scores: show.judges.map((j, i) => ({ judges_id: j.id, score: String(90 + i) })),
  });
  await page.reload();
  await page.selectOption('select[name=grade_id]', round.id);
  const rows = page.locator('table.scores tbody tr[data-id]');
  await rows.nth(2).waitFor();
  assert.deepEqual(await rows.locator('td.score').allInnerTexts(), ['92.00', '91.00', '90.00']);

  await page.getByRole('button', { name: '查看排名' }).click();
  const rank = page.locator('table.rank tbody tr');
  await rank.nth(2).waitFor();
  assert.match(await rank.nth(0).innerText(), /91\.00$/);
  assert.match(await rank.nth(1).innerText(), /未评分$/);
  await page.keyboard.press('Escape');

  await rows.first().getByRole('button', { name: '删除' }).click();
  await page.locator('.confirm-text', { hasText: '只剩 2 个评分' }).waitFor();
  assert.match(await confirmText(page), /最终得分将变为 0\.00/);
  assert.match(await confirmText(page), /还需 1 个评分/);
  await page.locator('[data-confirm]').click();
  await toast(page, '打分记录已删除');
  await page.getByRole('button', { name: '查看排名' }).click();
  await page.locator('table.rank tbody tr').first().filter({ hasText: '还需 1 个评分' }).waitFor();
  await page.keyboard.press('Escape');
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('the complete results workbook: per player every judge and item with the total, numbers and dates as such', async () => {
  const show = await seedShow(env.server, {
    name: '完整成绩表',
    rounds: [{ name: '决赛', captions: ['姓名', '曲目'], players: [['张三', '青花瓷'], ['李四', '夜曲'], ['王五', '稻香']] }],
    items: [{ name: '台风', min_score: '0', max_score: '40' }, { name: '唱功', min_score: '0', max_score: '60' }],
    setting: { mode: '1', score_rule: '0', round_num: '2' },
  });
  const [round] = show.rounds;
  const [taifeng, changgong] = show.items;
  const { context, page } = await openManage(`/manage/activity/${show.acid}/results`);
  const marks = [[30, 55], [32.5, 58], [35, 50]];
  for (const [p, player] of round.players.slice(0, 2).entries()) {
    await seedScores(page, {
      acid: show.acid, gradeId: round.id, playerId: player.id,
      scores: show.judges.map((j, i) => {
        const [a, b] = marks[(i + p) % 3];
        return { judges_id: j.id, score: String(a + b - p), itemScore: { [taifeng.id]: a, [changgong.id]: b - p } };
      }),
    });
  }
  await page.reload();
  await page.selectOption('select[name=grade_id]', round.id);
  const file = await downloaded(page, () => page.locator('[data-export-full]').click());
  assert.equal(file.name, '完整成绩表.xlsx');
  const book = new ExcelJS.Workbook();
  await book.xlsx.load(file.buffer);
  const [results, records] = book.worksheets;
  assert.deepEqual([results.name, records.name], ['成绩表', '打分记录']);

  const header = results.getRow(1).values.slice(1);
  const judgeTitles = show.judges.flatMap((j) => [j.name, `${j.name}·台风`, `${j.name}·唱功`]);
  assert.deepEqual(header, ['名次', '并列', '姓名', '曲目', '最终得分', '评分数', ...judgeTitles]);
  // Compared with the ranking the server gives: same order, same totals, as numbers with two decimals.
  const ranking = (await api('gradeLog/rank', { acid: show.acid, grade_id: round.id })).data;
  assert.equal(results.rowCount, ranking.length + 1);
  const logs = (await api('gradeLog/getList', { acid: show.acid, grade_id: round.id, page: 1, limit: 100 })).data;
  for (const [i, r] of ranking.entries()) {
    const row = results.getRow(i + 2);
    assert.equal(row.getCell(1).value, r.place);
    assert.equal(row.getCell(2).value ?? '', r.tied ? '并列' : '');
    assert.equal(row.getCell(3).value, r.column_1);
    const scored = logs.some((l) => l.column_1 === r.column_1);
    if (scored) {
      assert.equal(typeof row.getCell(5).value, 'number', `${r.column_1}: total is a number`);
      assert.equal(row.getCell(5).value, Number(r.total));
      assert.equal(row.getCell(5).numFmt, '0.00');
      assert.equal(row.getCell(6).value, 3);
    } else {
      assert.equal(row.getCell(5).value, '未评分', `${r.column_1}: no total before any score, and says so`);
      assert.equal(row.getCell(6).value, 0);
    }
  }
  // Each judge's score and item scores, as numbers, add up per record.
  const top = results.getRow(2);
  for (let j = 0; j < show.judges.length; ++j) {
    const [score, a, b] = [7 + 3 * j, 8 + 3 * j, 9 + 3 * j].map((c) => top.getCell(c).value);
    assert.equal(typeof score, 'number');
    assert.equal(score, a + b);
  }
  // The records: times are dates, scores numbers.
  assert.deepEqual(records.getRow(1).values.slice(1), ['记录id', '评委', '类型', '姓名', '曲目', '分数', '台风', '唱功', '打分时间', '修改时间']);
  assert.equal(records.rowCount, 7);
  const when = records.getRow(2).getCell(9);
  assert.ok(when.value instanceof Date, `打分时间 is a date: ${when.value}`);
  assert.ok(Math.abs(when.value.getTime() - Date.now()) < 24 * 3600 * 1000 + 60000);
  assert.equal(typeof records.getRow(2).getCell(6).value, 'number');
  // The two exports of before are unchanged in form.
  const plain = await downloaded(page, () => page.getByRole('button', { name: '导出排名' }).click());
  assert.equal(plain.name, '选手排名.xlsx');
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('deleting the round on the big screen: the page warns, the screen says so and closes scoring, the records stay', async () => {
  const show = await seedShow(env.server, {
    name: '删除场次',
    rounds: [
      { name: '初赛', captions: ['姓名'], players: [['张三'], ['李四']] },
      { name: '复赛', captions: ['姓名'], players: [['王五']] },
    ],
  });
  const [round] = show.rounds;
  const screen = await env.browser.newContext({ viewport: viewports.large });
  const sp = await screen.newPage();
  const screenErrors = [];
  sp.on('pageerror', (e) => screenErrors.push(e.message));
  await sp.goto(`${env.server.origin}/html#/screen?acid=${show.acid}`);
  await sp.waitForSelector('[data-test=player-name]');
  await seedScores(sp, { acid: show.acid, gradeId: round.id, playerId: round.players[0].id, scores: [{ judges_id: show.judges[0].id, score: '88' }] });
  await sp.locator('[data-test=scoring-state]', { hasText: '评分进行中' }).waitFor();

  const { context, page } = await openManage(`/manage/activity/${show.acid}/rounds`);
  const row = page.locator('table.rounds tbody tr', { hasText: '初赛' });
  await row.getByRole('button', { name: '删除' }).click();
  await page.locator('.confirm-text', { hasText: '正在大屏上显示' }).waitFor();
  assert.match(await confirmText(page), /评委正在打分/);
  assert.match(await confirmText(page), /仍可按这个场次查看排名和导出/);
  await page.locator('[data-confirm]').click();
  await toast(page, '场次已删除');

  // The screen says what happened and closes scoring; a judge's score is refused.
  await sp.locator('[data-banner=round-gone]').waitFor();
  await sp.locator('[data-test=scoring-state][data-pause="2"]', { hasText: '场次已删除' }).waitFor();
  await sp.screenshot({ path: join(artifactsDir, 'screen-round-deleted.png') });
  const refused = await sp.evaluate(async ({ acid, judge }) => {
    const ws = new WebSocket(`ws://${location.host}/grade`);
    await new Promise((ok) => (ws.onopen = ok));
    const answer = new Promise((ok) => (ws.onmessage = (e) => ok(JSON.parse(e.data))));
    ws.send(JSON.stringify({ route: { class: 'GradeH5', type: 'score' }, acid, judges_id: judge, score: '77' }));
    const msg = await answer;
    ws.close();
    return msg;
  }, { acid: show.acid, judge: show.judges[1].id });
  assert.equal(refused.msg, '当前场次已暂停');
  assert.equal(await sp.locator('.toast', { hasText: '排行错误' }).count(), 0);

  // The results section still offers the deleted round: listed, ranked, exported.
  await page.getByRole('link', { name: '成绩' }).click();
  const option = page.locator('select[name=grade_id] option', { hasText: '已删除场次' });
  await option.waitFor({ state: 'attached' });
  await page.selectOption('select[name=grade_id]', round.id);
  await page.locator('[data-deleted-round]').waitFor();
  await page.locator('table.scores tbody tr[data-id]').first().waitFor();
  await page.getByRole('button', { name: '查看排名' }).click();
  await page.locator('table.rank tbody tr').first().filter({ hasText: '张三' }).waitFor();
  await page.keyboard.press('Escape');
  const full = await downloaded(page, () => page.locator('[data-export-full]').click());
  const book = new ExcelJS.Workbook();
  await book.xlsx.load(full.buffer);
  assert.equal(book.worksheets[0].getRow(2).getCell(3).value, '张三');
  assert.equal(book.worksheets[1].rowCount, 2);
  assert.deepEqual(screenErrors, []);
  await context.close();
  await screen.close();
});

test('the screens follow appearance changes and deleted judges; big screen link, judges sheet and a preview', async () => {
  const show = await seedShow(env.server, { name: '外观与评委' });
  const screen = await env.browser.newContext({ viewport: viewports.large });
  const sp = await screen.newPage();
  await sp.goto(`${env.server.origin}/html#/screen?acid=${show.acid}`);
  await sp.locator('.judge').nth(2).waitFor();

  const { context, page } = await openManage(`/manage/activity/${show.acid}/appearance`);
  // The preview is the real big screen, scaled down, and shows an unsaved colour at once.
  const frame = page.frameLocator('[data-preview-frame]');
  await frame.locator('[data-test=total]').waitFor();
  assert.equal(await page.locator('.term').count(), await page.locator('tr[data-element]').count(), 'every element is explained');
  await page.locator('input[name=judges_name_color]').fill('#00ff00');
  await frame.locator('.judges-name').first().evaluate((el) =>
    new Promise((ok) => {
      const check = () => (getComputedStyle(el).color === 'rgb(0, 255, 0)' ? ok() : requestAnimationFrame(check));
      check();
    }));
  await page.screenshot({ path: join(artifactsDir, 'manage-appearance.png') });
  await page.getByRole('button', { name: '保存外观' }).click();
  await toast(page, '大屏将刷新');
  // The open big screen follows without a reload.
  await sp.waitForFunction(() => getComputedStyle(document.querySelector('.judges-name')).color === 'rgb(0, 255, 0)');

  // A deleted judge leaves the open big screen.
  await page.getByRole('link', { name: '评委' }).click();
  const judgeRow = page.locator('table.judges tbody tr', { hasText: show.judges[2].name });
  await judgeRow.getByRole('button', { name: '删除' }).click();
  await page.locator('[data-confirm]').click();
  await toast(page, '评委已删除');
  await sp.locator(`.judge[data-judge="${show.judges[2].id}"]`).waitFor({ state: 'detached' });

  // Beside the activity: the big screen in a window of its own, and the judges' sheet.
  const link = page.locator('[data-open-screen]');
  assert.equal(await link.getAttribute('target'), '_blank');
  const [opened] = await Promise.all([context.waitForEvent('page'), link.click()]);
  await opened.locator('.activity-name', { hasText: show.name }).waitFor();
  await opened.close();
  await page.locator('[data-judge-sheet]').click();
  await page.locator('.print-sheet .qr-card').nth(1).waitFor();
  await page.keyboard.press('Escape');
  await context.close();
  await screen.close();
});

test('layout at 1024×768 and 1920×1080: head, toolbar, toasts and import results in their places; AA contrast', async () => {
  const show = await seedShow(env.server, { name: '管理页布局' });
  const book = new ExcelJS.Workbook();
  const sheet = book.addWorksheet('Sheet1');
  sheet.addRow(['排序', '姓名', '曲目']);
  sheet.addRow(['9', '新选手', '新歌']);
  const workbook = Buffer.from(await book.xlsx.writeBuffer());
  for (const [name, viewport] of [['small', viewports.small], ['large', viewports.large]]) {
    const { context, page } = await openManage(`/manage/activity/${show.acid}/players`, viewport);
    await page.locator('table.players tbody tr[data-id]').first().waitFor();
    await assertLaidOut(page, ['.page-head h1', '[data-open-screen]', '[data-judge-sheet]', 'nav.tabs'], `${name} head`);
    const toolbar = page.locator('.section > .toolbar').first();
    const height = (await toolbar.boundingBox()).height;
    await page.locator('input[type=file]').setInputFiles({ name: '选手.xlsx', mimeType: 'application/octet-stream', buffer: workbook });
    await page.locator('[data-import-result]', { hasText: '新增 1 名选手' }).waitFor();
    // The result sits under the toolbar, which keeps its height and its buttons in one piece.
    assert.equal((await toolbar.boundingBox()).height, height, `${name}: the toolbar is not split`);
    await assertLaidOut(page, ['.section > .toolbar', '[data-import-result]', 'table.players'], `${name} import`);
    // A toast never covers the buttons at the top.
    await page.getByRole('button', { name: '添加选手' }).click();
    await page.fill('input[name=column_1]', `布局${name}`);
    await page.getByRole('button', { name: '保存' }).click();
    await page.locator('.toast', { hasText: '选手已添加' }).waitFor();
    await assertLaidOut(page, ['.toast', '[data-open-screen]', '[data-judge-sheet]', '.section > .toolbar'], `${name} toast`);
    await assertLegible(page, '.mg-top a, .page-head h1, .head-meta, nav.tabs a, .toolbar .btn, .toolbar label, table.players th, table.players td, .toast, .import-result',
      `${name} players`, { minSize: 12 });
    await page.getByRole('link', { name: '成绩' }).click();
    await page.locator('.filters').waitFor();
    await assertLegible(page, '.toolbar .btn, .toolbar label, .small-text, table.scores th', `${name} results`, { minSize: 12 });
    await page.screenshot({ path: join(artifactsDir, `manage-${name}.png`), fullPage: true });
    assert.deepEqual(page.errors, []);
    await context.close();
  }
});
