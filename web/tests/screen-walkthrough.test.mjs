// The big screen as the hall sees it: legible from the back at the projector's sizes, honest about what it
// shows (unscored players, closed rounds, a lost line, a restart), and no judge sign-in codes on it.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { test } from 'node:test';
import { artifactsDir } from './support/browser.mjs';
import { assertLaidOut, assertLegible, viewports } from './support/layout.mjs';
import { seedScores } from './support/scores.mjs';
import { seedShow, useShowServer } from './support/show.mjs';

const env = useShowServer();

const exact = (value) => new RegExp(`^\\s*${value.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}\\s*$`);
const waitText = (page, selector, value, timeout = 15000) =>
  page.locator(selector, { hasText: typeof value === 'string' ? exact(value) : value }).first().waitFor({ timeout });

const LONG_NAME = '欧阳娜娜娜娜娜娜娜娜娜娜娜娜娜娜娜娜娜娜娜娜娜娜娜娜娜娜娜娜娜娜娜娜娜娜娜娜娜娜娜娜';

async function openAt(viewport, show, errors = []) {
  const context = await env.browser.newContext({ viewport });
  const page = await context.newPage();
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(`${env.server.origin}/html#/screen?acid=${show.acid}`);
  await page.waitForSelector('[data-test=player-name]');
  return { context, page };
}

const screenTexts = '.activity-name, .grade-name, [data-test=scoring-state], [data-test=player-name], .player-title, '
  + '.player-content, .maxmin-title, [data-test=total], .rule, .judges-name, [data-test=judge-score]';

test('the stage reads from the back of the hall at 1024×768 and 1920×1080, with or without a photo', async () => {
  const show = await seedShow(env.server, {
    name: '大屏布局',
    rounds: [{ name: '初赛', captions: ['姓名', '曲目'], players: [[LONG_NAME, '一首很长很长很长很长很长很长很长很长的歌'], ['李四', '夜曲']] }],
    judges: ['王老师', '李老师', '张老师', '赵老师', '钱老师'],
  });
  const [, second] = show.rounds[0].players;
  await env.server.api('gradePlayer/edit', {
    acid: show.acid, id: second.id, grade_id: show.rounds[0].id, sort: '2', img: 'upload/photo.png', column_1: '李四', column_2: '夜曲',
  });
  const errors = [];
  for (const [name, viewport] of [['small', viewports.small], ['large', viewports.large]]) {
    const { context, page } = await openAt(viewport, show, errors);
    await waitText(page, '[data-test=scoring-state]', '评分未开始');
    // No photo, no grey box: the name takes the room.
    assert.equal(await page.locator('[data-test=player] .photo').count(), 0, `${name}: no photo box`);
    const size = await page.locator('[data-test=player-name]').evaluate((el) => parseFloat(getComputedStyle(el).fontSize));
    assert.ok(size >= 0.05 * viewport.height, `${name}: name ${size}px is at least 5 % of ${viewport.height}px`);
    // The long name wraps inside its area: none of it under the header, the total or the judge cards.
    await assertLaidOut(page, ['[data-test=header]', '[data-test=player]', '[data-test=result]', '[data-test=judges]'], `${name} stage`);
    await assertLaidOut(page, ['[data-test=header]', '[data-test=player-name]', '[data-test=judges]'], `${name} name`);
    const judgeCards = await page.locator('.judge').count();
    for (let i = 0; i < judgeCards; ++i) await assertLaidOut(page, ['[data-test=player-name]', `.judge >> nth=${i}`], `${name} card ${i}`);
    await assertLegible(page, screenTexts, `${name} stage`);
    // No judge can sign in from the hall: no QR code, no judge link on the projector.
    assert.equal(await page.locator('.qr, img[alt*="judge"], canvas').count(), 0, `${name}: no QR code`);
    assert.doesNotMatch(await page.locator('main').innerText(), /#\/judge/);
    await page.keyboard.press('q');
    assert.equal(await page.locator('.qr').count(), 0, `${name}: Q shows no codes`);
    await page.screenshot({ path: join(artifactsDir, `screen-stage-${name}.png`) });

    // With a photo the layout makes room for it, still without overlaps.
    await page.keyboard.press('ArrowRight');
    await waitText(page, '[data-test=player-name]', '李四');
    await page.locator('[data-test=player] .photo img').waitFor();
    await assertLaidOut(page, ['[data-test=header]', '[data-test=player] .photo', '[data-test=player-name]', '[data-test=result]', '[data-test=judges]'], `${name} photo`);
    await page.keyboard.press('ArrowLeft');
    await waitText(page, '[data-test=player-name]', LONG_NAME);
    await context.close();
  }
  assert.deepEqual(errors, []);
});

test('totals say when a player is not yet scored, states say what is meant, decimals follow round_num', async () => {
  const show = await seedShow(env.server, {
    name: '状态文字',
    setting: { score_rule: '0', round_num: '2', symbol: '分' },
  });
  const [round] = show.rounds;
  const [first, second] = round.players;
  const { context, page } = await openAt(viewports.large, show);
  await waitText(page, '[data-test=total]', '未评分');
  await waitText(page, '[data-test=scoring-state]', '评分未开始');

  // One score of three needed: the total says how many are missing, not 0.00.
  await seedScores(page, { acid: show.acid, gradeId: round.id, playerId: first.id, scores: [{ judges_id: show.judges[0].id, score: '90' }] });
  await waitText(page, '[data-test=total]', '还需 2 个评分');
  await waitText(page, `[data-judge="${show.judges[0].id}"] [data-test=judge-score]`, '90.00分');
  await seedScores(page, {
    acid: show.acid, gradeId: round.id, playerId: first.id,
    scores: [{ judges_id: show.judges[1].id, score: '91' }, { judges_id: show.judges[2].id, score: '92.5' }],
  });
  await waitText(page, '[data-test=total]', '91.00分');
  await waitText(page, '[data-test=scoring-state]', '评分进行中');

  // Scoring closed, then the next player: the round stays closed, but for this player it has not begun.
  await page.keyboard.press(' ');
  await waitText(page, '[data-test=scoring-state]', '评分已结束');
  await page.keyboard.press('ArrowRight');
  await waitText(page, '[data-test=player-name]', second.name);
  await waitText(page, '[data-test=scoring-state]', '评分未开始');
  await waitText(page, '[data-test=total]', '未评分');

  // The ranking: the scored player with the decimals, the others as not scored.
  await page.keyboard.press('r');
  await waitText(page, '[data-test=rank] tbody tr:first-child .rank-score', '91.00分');
  await waitText(page, '[data-test=rank] tbody tr:nth-child(2) .rank-score', '未评分');
  await assertLegible(page, '[data-test=rank] th, [data-test=rank] td, .rank-title', 'ranking');
  await page.screenshot({ path: join(artifactsDir, 'screen-rank.png') });
  await page.keyboard.press('r');
  await context.close();
});

test('the operator bar hides when the mouse rests or on H and comes back on movement', async () => {
  const show = await seedShow(env.server, { name: '控制栏' });
  const { context, page } = await openAt(viewports.large, show);
  const bar = page.locator('[data-test=controls]');
  await page.mouse.move(400, 400);
  await page.locator('[data-test=controls]:not(.hidden)').waitFor();
  // Shown at full strength for the operator, not half-seen by everybody.
  await page.waitForFunction(() => getComputedStyle(document.querySelector('[data-test=controls]')).opacity === '1');
  assert.ok(await bar.isVisible());
  // Resting: it fades out by itself.
  await page.locator('[data-test=controls].hidden').waitFor({ timeout: 10000 });
  await page.mouse.move(500, 500);
  await page.locator('[data-test=controls]:not(.hidden)').waitFor();
  await page.keyboard.press('h');
  await page.locator('[data-test=controls].hidden').waitFor();
  await page.waitForFunction(() => getComputedStyle(document.querySelector('[data-test=controls]')).opacity === '0');
  await page.mouse.move(600, 300);
  await page.locator('[data-test=controls]:not(.hidden)').waitFor();
  await context.close();
});

test('a lost line shows a banner, keys say why nothing happens, and a restart says scoring was interrupted', async () => {
  const show = await seedShow(env.server, { name: '断线' });
  const errors = [];
  const { context, page } = await openAt(viewports.small, show, errors);
  await page.keyboard.press(' ');
  await waitText(page, '[data-test=scoring-state]', '评分进行中');

  env.server.process.kill('SIGKILL');
  await env.server.exited;
  await page.locator('[data-banner=offline]').waitFor();
  await waitText(page, '[data-test=scoring-state]', '连接已断开');
  await assertLaidOut(page, ['[data-test=header]', '[data-banner=offline]', '[data-test=player]', '[data-test=judges]'], 'offline');
  await assertLegible(page, '[data-banner=offline] strong, [data-banner=offline] .detail', 'offline banner', { minSize: 18 });
  await page.keyboard.press('ArrowRight');
  await page.locator('.toast', { hasText: '连接已断开，操作没有发出' }).waitFor();
  await page.screenshot({ path: join(artifactsDir, 'screen-offline.png') });

  await env.server.launch();
  await page.locator('[data-banner=offline]').waitFor({ state: 'detached', timeout: 30000 });
  await page.locator('[data-banner=interrupted]', { hasText: '评分被中断' }).waitFor();
  await waitText(page, '[data-test=scoring-state]', '评分未开始');
  await page.screenshot({ path: join(artifactsDir, 'screen-interrupted.png') });
  // Space opens scoring again and the note goes.
  await page.keyboard.press(' ');
  await waitText(page, '[data-test=scoring-state]', '评分进行中');
  await page.locator('[data-banner=interrupted]').waitFor({ state: 'detached' });
  await context.close();
  assert.deepEqual(errors, []);
});
