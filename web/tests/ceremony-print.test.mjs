// The printed results: a round's sheet and its certificates, rendered to PDF by the browser and read back
// as text: every player, total, shared place and judge on the A4 sheet, one certificate page per winner
// with that winner's name.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, test } from 'node:test';
import { seedScores } from './support/scores.mjs';
import { seedShow, useShowServer } from './support/show.mjs';

const env = useShowServer();
const dir = mkdtempSync(join(tmpdir(), 'grade-print-'));
after(() => rmSync(dir, { recursive: true, force: true }));

// The PDF's text (of one page when given), laid out as printed, and its page count and size.
const pdfText = (file, pageNo) =>
  execFileSync('pdftotext', [...(pageNo ? ['-f', String(pageNo), '-l', String(pageNo)] : []), '-layout', file, '-'], { encoding: 'utf8' });
const pdfInfo = (file) => execFileSync('pdfinfo', [file], { encoding: 'utf8' });
// 'portrait' or 'landscape' for an A4 page size, else what pdfinfo says.
function a4(file) {
  const info = pdfInfo(file);
  const m = /Page size:\s+([\d.]+) x ([\d.]+) pts \(A4\)/.exec(info);
  return m ? (Number(m[1]) < Number(m[2]) ? 'portrait' : 'landscape') : info;
}

async function seedRound() {
  const show = await seedShow(env.server, {
    name: '打印测试赛',
    rounds: [{ name: '总决赛', captions: ['姓名', '节目'], players: [['张三', '青花瓷'], ['李四', '夜曲'], ['王五', '稻香'], ['赵六', '晴天'], ['孙八', '彩虹']] }],
    judges: ['王老师', '李老师'],
    setting: { score_rule: '1', round_num: '2' },
  });
  const [round] = show.rounds;
  const seeder = await env.browser.newPage();
  await seeder.goto(`${env.server.origin}/favicon.ico`);
  const totals = [['95', '95'], ['90', '91'], ['91', '90'], ['80', '81']];
  for (const [i, scores] of totals.entries())
    await seedScores(seeder, {
      acid: show.acid, gradeId: round.id, playerId: round.players[i].id,
      scores: scores.map((score, j) => ({ judges_id: show.judges[j].id, score })),
    });
  await seeder.close();
  return { show, round };
}

test('the results sheet prints on A4 portrait with every player, total, tie, the rule, the judges and signature lines', async () => {
  const { show, round } = await seedRound();
  const page = await env.browser.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(`${env.server.origin}/html#/print/sheet?acid=${show.acid}&grade_id=${round.id}`);
  await page.locator('[data-test=sheet] tbody tr').nth(4).waitFor();
  const file = join(dir, 'sheet.pdf');
  writeFileSync(file, await page.pdf({ preferCSSPageSize: true }));
  assert.equal(a4(file), 'portrait');
  const text = pdfText(file);
  for (const words of ['打印测试赛', '总决赛 成绩单', '计分规则：取平均分', '保留 2 位小数', '王老师、李老师', '王老师 签名', '李老师 签名', '记分员签名'])
    assert.ok(text.includes(words), `${words} in\n${text}`);
  // One line per player: place (并列 where shared), name, item, total; the unscored player last.
  const lines = text.split('\n').map((l) => l.trim().replace(/\s+/g, ' '));
  for (const row of ['1 张三 青花瓷 95.00', '2（并列） 李四 夜曲 90.50', '2（并列） 王五 稻香 90.50', '4 赵六 晴天 80.50', '— 孙八 彩虹 未评分'])
    assert.ok(lines.includes(row), `${row} in\n${text}`);
  assert.ok(lines.some((l) => l.startsWith('并列：第 2 名 李四、王五')), text);
  // Nothing of the show's screen look: the printed page is black on white.
  const colours = await page.evaluate(() => [getComputedStyle(document.body).backgroundColor, getComputedStyle(document.querySelector('[data-test=sheet]')).color]);
  assert.deepEqual(colours, ['rgb(255, 255, 255)', 'rgb(0, 0, 0)']);
  assert.deepEqual(errors, []);
  await page.close();
});

test('certificates print one page per chosen player, the winners by default, each with its name, place and total', async () => {
  const { show, round } = await seedRound();
  const page = await env.browser.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(`${env.server.origin}/html#/print/certificates?acid=${show.acid}&grade_id=${round.id}`);
  await page.locator('[data-test=certificate]').nth(2).waitFor();
  // The winners of the round by default: the first three places, the shared second included.
  assert.equal(await page.locator('[data-test=certificate]').count(), 3);
  const file = join(dir, 'certificates.pdf');
  writeFileSync(file, await page.pdf({ preferCSSPageSize: true, printBackground: true }));
  assert.match(pdfInfo(file), /Pages:\s+3\n/);
  assert.equal(a4(file), 'landscape');
  const expected = [['张三', '第 1 名', '得分 95.00'], ['李四', '第 2 名（并列）', '得分 90.50'], ['王五', '第 2 名（并列）', '得分 90.50']];
  for (const [i, words] of expected.entries()) {
    // Large type is set letter by letter: the text is compared without its spaces.
    const text = pdfText(file, i + 1).replace(/\s+/g, '');
    for (const w of [...words, '打印测试赛']) assert.ok(text.includes(w.replace(/\s+/g, '')), `page ${i + 1}: ${w} in\n${text}`);
    for (const other of ['张三', '李四', '王五'].filter((n) => n !== words[0])) assert.ok(!text.includes(other), `page ${i + 1} has only its player`);
  }

  // A chosen player beyond the winners, one field off, portrait paper: kept for the next visit too.
  await page.locator(`input[data-player="${round.players[3].id}"]`).check();
  await page.locator('input[name=item_on]').uncheck();
  await page.locator('input[name=landscape]').uncheck();
  await page.locator('[data-test=certificate]').nth(3).waitFor();
  await page.reload();
  await page.locator('[data-test=certificate]').nth(2).waitFor();
  assert.equal(await page.locator('input[name=landscape]').isChecked(), false);
  await page.locator(`input[data-player="${round.players[3].id}"]`).check();
  writeFileSync(file, await page.pdf({ preferCSSPageSize: true, printBackground: true }));
  assert.match(pdfInfo(file), /Pages:\s+4\n/);
  assert.equal(a4(file), 'portrait');
  const last = pdfText(file, 4).replace(/\s+/g, '');
  assert.ok(last.includes('赵六') && last.includes('第4名') && !last.includes('晴天'), last);
  assert.deepEqual(errors, []);
  await page.close();
});
