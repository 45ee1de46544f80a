// One result everywhere: a show under the trimmed rule with 2 decimals and the audience's votes weighed in,
// with a tie, a player with too few scores and one nobody scored, reads the same order, totals, ranks and
// states on the big screen, the judge page, the management page and in both ranking workbooks.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { test } from 'node:test';
import ExcelJS from 'exceljs';
import { artifactsDir } from './support/browser.mjs';
import { seedScores, seedVotes } from './support/scores.mjs';
import { openJudge, openManageRanking, openScreen, seedShow, useShowServer } from './support/show.mjs';

const env = useShowServer();

const squeeze = (t) => t.replace(/\s+/g, ' ').trim();
const ranks = (t) => t.replace(/\s+/g, '');

async function sheetRows(buffer, index = 0) {
  const book = new ExcelJS.Workbook();
  await book.xlsx.load(buffer);
  const rows = [];
  // Array.from fills the holes ExcelJS leaves for empty cells.
  book.worksheets[index].eachRow((row) => rows.push(Array.from(row.values.slice(1), (v) => String(v ?? ''))));
  return rows;
}

// Rows of a ranking table: [rank as shown, name, judges' part, audience part, total as shown].
async function tableRows(rows, { rank, name, total }) {
  const n = await rows.count();
  const out = [];
  for (let i = 0; i < n; ++i) {
    const row = rows.nth(i);
    const part = async (which) => squeeze(await row.locator(`[data-part=${which}]`).innerText());
    out.push([ranks(await row.locator(rank).innerText()), squeeze(await row.locator(name).first().innerText()),
      await part('judges'), await part('audience'), squeeze(await row.locator(total).innerText())]);
  }
  return out;
}

test('the big screen, the judge page, the management page and the workbooks show one result', async () => {
  const names = ['甲', '乙', '丙', '丁', '戊', '己'];
  const show = await seedShow(env.server, {
    name: '同一结果',
    rounds: [{ name: '决赛', captions: ['姓名'], players: names.map((n) => [n]) }],
    judges: ['评委一', '评委二', '评委三'],
    setting: { score_rule: '0', round_num: '2', min_score: '80', max_score: '100', judges_rate: '60', viewer_rate: '40' },
  });
  const { acid, judges } = show;
  const [round] = show.rounds;
  const voting = await env.server.api('gradeVote/editSetting', { acid, audience_vote: '1' });
  assert.equal(voting.code, 0, voting.msg);
  const seeder = await env.browser.newPage();
  await seeder.goto(`${env.server.origin}/favicon.ico`);
  const scores = [['80', '90', '100'], ['95', '95', '95'], ['85', '90'], [], ['90', '92', '94'], ['85', '85', '85']];
  const votes = [[10, 10], [1], [10], [], [4, 7], [7, 8, 8, 8]];
  for (const [p, player] of round.players.entries()) {
    if (scores[p].length) {
      await seedScores(seeder, { acid, gradeId: round.id, playerId: player.id,
        scores: scores[p].map((score, j) => ({ judges_id: judges[j].id, score })) });
    }
    if (votes[p].length) await seedVotes(seeder, { acid, gradeId: round.id, playerId: player.id, votes: votes[p] });
  }
  // 甲 90×60% + 100×40% = 94; 戊 91.2; 乙 and 己 89 share third; 丙 has two scores of three; 丁 none.
  const want = [
    ['1', '甲', '90.00', '100.00', '94.00'],
    ['2', '戊', '92.00', '90.00', '91.20'],
    ['3并列', '乙', '95.00', '80.00', '89.00'],
    ['3并列', '己', '85.00', '95.00', '89.00'],
    ['5', '丙', '', '100.00', '还需 1 个评分'],
    ['6', '丁', '', '', '未评分'],
  ];
  const errors = [];

  const { context, page } = await openScreen(env.browser, env.server, show, errors);
  await page.keyboard.press('r');
  const screenRows = page.locator('[data-test=rank] tbody tr');
  await page.locator('[data-test=rank] tbody tr:nth-child(6) .rank-score', { hasText: '未评分' }).waitFor();
  // The big screen lists the players without a result after the ranked, without a rank of their own.
  const unranked = (row) => (/^(还需|未评分)/.test(row[4]) ? ['—', ...row.slice(1)] : row);
  assert.deepEqual(await tableRows(screenRows, { rank: '.sort', name: '.rank-player', total: '.rank-score' }), want.map(unranked));
  await page.screenshot({ path: join(artifactsDir, 'one-result-screen.png') });

  // The judge's phone: the same rows; names on one line; the shares named because voting is on.
  const judge = await openJudge(env.browser, env.server, judges[0], errors);
  await judge.page.locator('.tips', { hasText: '观众占比 40%' }).waitFor();
  await judge.page.getByRole('button', { name: '排名' }).click();
  const judgeRows = judge.page.locator('[data-test=rank] tbody tr');
  await judge.page.locator('[data-test=rank] tbody tr:nth-child(6) .rank-score', { hasText: '未评分' }).waitFor();
  assert.deepEqual(await tableRows(judgeRows, { rank: '.sort', name: '.rank-player', total: '.rank-score' }), want);
  const lines = await judge.page.locator('[data-test=rank] .rank-player').evaluateAll((cells) => cells.map((cell) => {
    const range = document.createRange();
    range.selectNodeContents(cell);
    return new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size;
  }));
  assert.ok(lines.every((n) => n <= 1), `a name broken over lines: ${lines}`);
  await judge.page.screenshot({ path: join(artifactsDir, 'one-result-judge.png'), fullPage: true });

  // The management page's ranking.
  const { context: manage, page: mp, rows: manageRows } = await openManageRanking(env.browser, env.server, { acid, gradeId: round.id }, errors);
  await mp.locator('table.rank tbody tr:nth-child(6) .total', { hasText: '未评分' }).waitFor();
  assert.deepEqual(await tableRows(manageRows, { rank: '.rank-no', name: 'td:nth-child(3)', total: '.total' }), want);
  await mp.screenshot({ path: join(artifactsDir, 'one-result-manage.png') });

  // 选手排名.xlsx and 完整成绩表.xlsx.
  const download = async (route) =>
    Buffer.from(await (await fetch(`${env.server.origin}/api/v1/manage/grade/gradeLog/${route}?acid=${acid}&grade_id=${round.id}`, { method: 'POST' })).arrayBuffer());
  const ranking = await sheetRows(await download('exportRank'));
  const ids = Object.fromEntries(round.players.map((p) => [p.name, p.id]));
  const cells = { 甲: ['94', '90', '100'], 戊: ['91.2', '92', '90'], 乙: ['89', '95', '80'], 己: ['89', '85', '95'], 丙: ['40', '0', '100'], 丁: ['0', '0', '0'] };
  assert.deepEqual(ranking.slice(1).map((r) => [r[1], r[3], r[4], r[10], r[11]]),
    want.map(([rank, name]) => [ids[name], cells[name][0], rank.replace('并列', ''), cells[name][1], cells[name][2]]));
  const full = await sheetRows(await download('exportFull'));
  assert.deepEqual(full[0].slice(0, 9), ['名次', '并列', '姓名', '评委成绩', '观众成绩', '观众票数', '观众平均分', '最终得分', '评分数']);
  assert.deepEqual(full.slice(1).map((r) => [r[0] + r[1], r[2], r[7]]),
    want.map(([rank, name, , , total]) => [rank, name, /^\d/.test(total) ? String(Number(total)) : total]));
  assert.deepEqual(errors, []);
  await Promise.all([context.close(), judge.context.close(), manage.close(), seeder.close()]);
});
