// The result as a live audience expects it: revealed step by step when the screen asks for it, and equal
// totals shown as ties ("1, 2, 2, 4" with 并列) on the big screen, the judge page, the management page and
// in the ranking workbook, with each player's movement on the big screen's ranking.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import ExcelJS from 'exceljs';
import { seedScores } from './support/scores.mjs';
import { openJudge, openManageRanking, openScreen, seedShow, useShowServer } from './support/show.mjs';
import { openTerminals } from './support/terminals.mjs';

const env = useShowServer();

const exact = (value) => new RegExp(`^\\s*${value.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}\\s*$`);
const waitText = (page, selector, value, timeout = 15000) =>
  page.locator(selector, { hasText: typeof value === 'string' ? exact(value) : value }).first().waitFor({ timeout });
const cardTexts = (page) => page.locator('[data-test=judge-score]').allInnerTexts();

test('a reveal under the trimmed rule: each score in turn, the highest and lowest struck through, then the total', async () => {
  const show = await seedShow(env.server, { name: '逐步揭晓', judges: ['甲', '乙', '丙', '丁'], setting: { score_rule: '0', round_num: '2' } });
  const { acid, judges } = show;
  const errors = [];
  const { context, page } = await openScreen(env.browser, env.server, show, errors);
  const terminals = await openTerminals(env.browser, env.server);
  for (const judge of judges) await terminals.signIn(acid, judge);

  await page.mouse.move(20, 20);
  await page.locator('[data-test=option-reveal]').click();
  await page.keyboard.press(' ');
  await waitText(page, '[data-test=scoring-state]', '评分进行中');
  const scores = ['80', '90', '95', '85'];
  for (const [i, judge] of judges.entries()) await terminals.score(acid, judge, scores[i]);
  // While scoring is open the hall learns who has scored, never what.
  await waitText(page, '.rule', /已评 4\/4/);
  assert.deepEqual(await cardTexts(page), ['已评', '已评', '已评', '已评']);
  await waitText(page, '[data-test=total]', '待揭晓');

  await page.keyboard.press(' ');
  await waitText(page, '[data-test=scoring-state]', '评分已结束');
  assert.deepEqual(await cardTexts(page), ['？', '？', '？', '？']);
  const expected = [
    ['80.00', '？', '？', '？'],
    ['80.00', '90.00', '？', '？'],
    ['80.00', '90.00', '95.00', '？'],
    ['80.00', '90.00', '95.00', '85.00'],
  ];
  for (const [step, cards] of expected.entries()) {
    await page.keyboard.press(step % 2 ? 'ArrowRight' : ' ');
    await waitText(page, `.judge >> nth=${step} >> [data-test=judge-score]`, cards[step]);
    assert.deepEqual(await cardTexts(page), cards);
    assert.equal(await page.locator('.judge.high, .judge.low').count(), 0);
    assert.equal(await page.locator('[data-test=total]').innerText(), '待揭晓');
  }
  await page.keyboard.press('ArrowRight');
  await page.locator(`.judge.high[data-judge="${judges[2].id}"] .mark`).waitFor();
  await page.locator(`.judge.low[data-judge="${judges[0].id}"] .mark`).waitFor();
  assert.equal(await page.locator('[data-test=total]').innerText(), '待揭晓');
  await page.keyboard.press(' ');
  await waitText(page, '[data-test=total]', '87.50');
  // The reveal is over: the keys are the operator's again, and the player stays revealed.
  assert.equal(await page.locator('[data-test=scoring-state]').innerText(), '评分已结束');
  await page.keyboard.press('ArrowRight');
  await waitText(page, '[data-test=player-name]', '李四');
  await page.keyboard.press('ArrowLeft');
  await waitText(page, '[data-test=player-name]', '张三');
  await waitText(page, '[data-test=total]', '87.50');
  assert.deepEqual(await cardTexts(page), ['80.00', '90.00', '95.00', '85.00']);

  // Without the option the total shows at once, as it always has.
  await page.mouse.move(30, 30);
  await page.locator('[data-test=option-reveal]').click();
  await page.keyboard.press('ArrowRight');
  await waitText(page, '[data-test=player-name]', '李四');
  await page.keyboard.press(' ');
  await waitText(page, '[data-test=scoring-state]', '评分进行中');
  for (const [i, judge] of judges.entries()) await terminals.score(acid, judge, scores[i]);
  await waitText(page, '[data-test=total]', '87.50');
  assert.deepEqual(await cardTexts(page), ['80.00', '90.00', '95.00', '85.00']);
  assert.deepEqual(errors, []);
  await Promise.all([context.close(), terminals.context.close()]);
});

async function workbookRanks(buffer) {
  const book = new ExcelJS.Workbook();
  await book.xlsx.load(buffer);
  const rows = [];
  book.worksheets[0].eachRow((row) => rows.push(row.values.slice(1).map((v) => String(v ?? ''))));
  return rows;
}

test('equal totals as shown share a rank with 并列 on every page and in the ranking workbook; the ranking shows movement', async () => {
  // Average of the scores, one decimal: 90.33 and 90.3 both read 90.3.
  const show = await seedShow(env.server, {
    name: '并列名次',
    rounds: [{ name: '决赛', captions: ['姓名'], players: [['张三'], ['李四'], ['王五'], ['赵六']] }],
    setting: { score_rule: '1', round_num: '1' },
  });
  const { acid, judges } = show;
  const [round] = show.rounds;
  const [zhang, li, wang, zhao] = round.players;
  const seeder = await env.browser.newPage();
  await seeder.goto(`${env.server.origin}/favicon.ico`);
  const seed = (player, scores) =>
    seedScores(seeder, { acid, gradeId: round.id, playerId: player.id, scores: scores.map((score, i) => ({ judges_id: judges[i].id, score })) });
  await seed(zhang, ['90', '90', '91']);
  await seed(wang, ['95']);
  const errors = [];

  // The big screen, with 李四 on stage (the seeding left 王五 there): his score moves him into the tie.
  const { context, page } = await openScreen(env.browser, env.server, show, errors);
  await page.keyboard.press('ArrowLeft');
  await waitText(page, '[data-test=player-name]', '李四');
  await page.keyboard.press('r');
  const rows = page.locator('[data-test=rank] tbody tr');
  await waitText(page, '[data-test=rank] tbody tr:nth-child(2) .rank-score', '90.3');
  await waitText(page, '[data-test=rank] tbody tr:nth-child(3) .rank-score', '未评分');
  await seed(li, ['90.3']);
  await waitText(page, `[data-test=rank] tr[data-player="${li.id}"] .rank-score`, '90.3');
  await page.locator(`[data-test=rank] tr[data-player="${li.id}"] .move[data-move=new]`).waitFor();
  const shown = async () => (await rows.locator('.sort').allInnerTexts()).map((t) => t.replace(/\s+/g, ''));
  // 赵六, not scored, is listed after the ranked without a rank of his own.
  assert.deepEqual(await shown(), ['1', '2并列', '2并列', '—']);
  assert.deepEqual(await rows.locator('.rank-player').allInnerTexts(), ['王五', '张三', '李四', '赵六']);
  assert.deepEqual(await rows.locator('.move').evaluateAll((els) => els.map((el) => el.dataset.move)), ['same', 'same', 'new', 'same']);

  // The judge page's ranking tab.
  const judge = await openJudge(env.browser, env.server, judges[0], errors);
  await judge.page.getByRole('button', { name: '排名' }).click();
  const judgeRows = judge.page.locator('[data-test=rank] tbody tr');
  await judgeRows.nth(3).waitFor();
  assert.deepEqual((await judgeRows.locator('.sort').allInnerTexts()).map((t) => t.replace(/\s+/g, '')), ['1', '2并列', '2并列', '4']);

  // The management page's ranking and the workbook.
  const { context: manage, page: mp, rows: manageRows } = await openManageRanking(env.browser, env.server, { acid, gradeId: round.id }, errors);
  await manageRows.nth(3).waitFor();
  assert.deepEqual((await manageRows.locator('.rank-no').allInnerTexts()).map((t) => t.replace(/\s+/g, '')), ['1', '2并列', '2并列', '4']);
  const reply = await fetch(`${env.server.origin}/api/v1/manage/grade/gradeLog/exportRank?acid=${acid}&grade_id=${round.id}`, { method: 'POST' });
  const book = await workbookRanks(Buffer.from(await reply.arrayBuffer()));
  assert.deepEqual(book[0].slice(0, 5), ['场次名称', '选手Id', '选手照片', '选手成绩', '选手排名']);
  assert.deepEqual(book.slice(1).map((r) => [r[1], r[3], r[4]]), [
    [wang.id, '95', '1'], [zhang.id, '90.3', '2'], [li.id, '90.3', '2'], [zhao.id, '0', '4'],
  ]);
  assert.deepEqual(errors, []);
  await Promise.all([context.close(), judge.context.close(), manage.close(), seeder.close()]);
});
