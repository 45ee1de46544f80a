// A whole round on the real server: one big screen and three judge phones, scoring by items under the
// rule that drops the highest and the lowest score, the ranking on both pages, then a hard server restart
// from which every page comes back by itself.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { test } from 'node:test';
import { artifactsDir } from './support/browser.mjs';
import { openJudge, openScreen, seedShow, text, useShowServer } from './support/show.mjs';

const env = useShowServer();

const exact = (value) => new RegExp(`^\\s*${value.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}\\s*$`);
const waitText = (page, selector, value, timeout = 15000) =>
  page.locator(selector, { hasText: typeof value === 'string' ? exact(value) : value }).first().waitFor({ timeout });

test('a round from opening the scoring to the ranking, and back after a server restart', async () => {
  const show = await seedShow(env.server, {
    rounds: [
      { name: '初赛', captions: ['姓名', '曲目'], players: [['张三', '青花瓷'], ['李四', '夜曲'], ['王五', '稻香']] },
      { name: '决赛', captions: ['姓名', '曲目'], players: [['赵六', '晴天']] },
    ],
    items: [
      { name: '演唱', min_score: '0', max_score: '60' },
      { name: '台风', min_score: '0', max_score: '40' },
    ],
    setting: { mode: '1', on_auto_score: '1', score_rule: '0', round_num: '2' },
  });
  const [round1] = show.rounds;
  const [sing, stagecraft] = show.items;
  const errors = [];

  const screen = await openScreen(env.browser, env.server, show, errors);
  const sp = screen.page;
  await waitText(sp, '.activity-name', show.name);
  await waitText(sp, '[data-test=player] [data-column=column_1]', '张三');
  await waitText(sp, '[data-test=player] .player-title', '姓名');
  await waitText(sp, '[data-test=scoring-state]', '评分未开始');
  // No judge sign-in code for the audience: the codes are on the management page's sheet.
  assert.equal(await sp.locator('.qr').count(), 0);

  const judges = [];
  for (const judge of show.judges) judges.push({ judge, ...(await openJudge(env.browser, env.server, judge, errors)) });
  for (const { page, judge } of judges) {
    await waitText(page, '[data-test=player] [data-column=column_1]', '张三');
    await waitText(page, '[data-test=judge-name]', `评委：${judge.name}`);
    await waitText(page, '[data-test=scoring-state]', '评分未开始');
    assert.equal(await page.locator('[data-test=submit]').isDisabled(), true);
  }

  // Space opens scoring on every page.
  await sp.keyboard.press(' ');
  await waitText(sp, '[data-test=scoring-state]', '评分进行中');
  for (const { page } of judges) await waitText(page, '[data-test=scoring-state]', '评分进行中');

  // A score outside an item's range is refused on the phone and never reaches the screen.
  const first = judges[0].page;
  await first.fill(`#item-${sing.id}`, '70');
  await first.fill(`#item-${stagecraft.id}`, '30');
  await first.locator('[data-test=submit]').tap();
  await waitText(first, '.item .error', '分数须在 0 到 60 之间');
  assert.equal(await first.locator('[data-test=receipt]').count(), 0);

  // Items add up to the total, which the judge cannot type (on_auto_score "1").
  const scores = [
    ['50', '30', '80.00'],
    ['55', '35', '90.00'],
    ['58', '37', '95.00'],
  ];
  for (const [i, { page }] of judges.entries()) {
    const [a, b, total] = scores[i];
    await page.fill(`#item-${sing.id}`, a);
    await page.fill(`#item-${stagecraft.id}`, b);
    await waitText(page, 'output#total', total);
    await page.locator('[data-test=submit]').tap();
    // A score that cannot be changed afterwards is confirmed first.
    await page.locator('[data-test=confirm-submit]').tap();
    await waitText(page, '[data-test=receipt]', `已保存 ${total}（不可修改）`);
    // on_update_score "0": the submitted score is locked.
    assert.equal(await page.locator(`#item-${sing.id}`).isDisabled(), true);
  }

  for (const [i, { judge }] of judges.entries()) {
    await waitText(sp, `[data-judge="${judge.id}"] [data-test=judge-score]`, scores[i][2]);
  }
  // Rule "0": 95 and 80 are left out, the total is 90.
  await waitText(sp, '[data-test=total]', '90.00');
  assert.match(await text(sp, `[data-judge="${judges[2].judge.id}"]`), /最高分 去掉/);
  assert.match(await text(sp, `[data-judge="${judges[0].judge.id}"]`), /最低分 去掉/);
  assert.doesNotMatch(await text(sp, `[data-judge="${judges[1].judge.id}"]`), /去掉/);
  await sp.screenshot({ path: join(artifactsDir, 'screen-scores.png') });
  await judges[1].page.screenshot({ path: join(artifactsDir, 'judge-receipt.png'), fullPage: true });

  // The ranking, large on the screen (R) and on a phone's ranking tab.
  await sp.keyboard.press('r');
  await waitText(sp, '[data-test=rank] tbody tr:first-child .rank-score', '90.00');
  assert.equal(await sp.locator('[data-test=rank] tbody tr').count(), 3);
  assert.match(await text(sp, '[data-test=rank] tbody tr:first-child'), /张三/);
  await sp.screenshot({ path: join(artifactsDir, 'screen-rank.png') });
  await first.click('.tabs button:has-text("排名")');
  await waitText(first, '[data-test=rank] tbody tr:first-child .rank-score', '90.00');
  assert.match(await text(first, '[data-test=rank] tbody tr:first-child'), /张三/);
  await first.screenshot({ path: join(artifactsDir, 'judge-rank.png'), fullPage: true });
  await first.click('.tabs button:has-text("打分")');
  await sp.keyboard.press('r');

  // Next player (→): the phones follow, with an empty form.
  await sp.keyboard.press('ArrowRight');
  await waitText(sp, '[data-test=player] [data-column=column_1]', '李四');
  for (const { page } of judges) {
    await waitText(page, '[data-test=player] [data-column=column_1]', '李四');
    assert.equal(await page.locator(`#item-${sing.id}`).inputValue(), '');
  }

  // A hard restart empties the live state; every page reconnects and the screen puts its player back.
  await env.server.restart();
  await waitText(sp, '[data-test=player] [data-column=column_1]', '李四', 30000);
  await waitText(sp, '.grade-name', round1.name);
  await waitText(sp, '.activity-name', show.name);
  await waitText(sp, '[data-test=scoring-state]', '评分未开始');
  for (const { page } of judges) {
    await waitText(page, '[data-test=player] [data-column=column_1]', '李四', 30000);
    await waitText(page, '[data-test=scoring-state]', '评分未开始');
    assert.equal(await page.locator('[data-test=submit]').isDisabled(), true);
    assert.equal(await page.locator('.live-badge').getAttribute('data-status'), 'open');
  }
  // And the show goes on: scoring opens again from the screen.
  await sp.keyboard.press(' ');
  for (const { page } of judges) await waitText(page, '[data-test=scoring-state]', '评分进行中');
  await judges[0].page.screenshot({ path: join(artifactsDir, 'judge-after-restart.png'), fullPage: true });

  // The next round (↓) starts from its first player, with its own scoring state; ↑ goes back.
  await sp.keyboard.press('ArrowDown');
  await waitText(sp, '.grade-name', '决赛');
  await waitText(sp, '[data-test=player] [data-column=column_1]', '赵六');
  for (const { page } of judges) {
    await waitText(page, '[data-test=player] [data-column=column_1]', '赵六');
    await waitText(page, '[data-test=scoring-state]', '评分未开始');
  }
  await sp.keyboard.press('ArrowUp');
  await waitText(sp, '.grade-name', round1.name);
  await waitText(sp, '[data-test=player] [data-column=column_1]', '张三');
  await waitText(sp, '[data-test=scoring-state]', '评分进行中');
  await waitText(sp, '[data-test=total]', '90.00');

  for (const { context } of judges) await context.close();
  await screen.context.close();
  assert.deepEqual(errors, []);
});

test('in item mode with an adjustable total the items fill the total and the judge may change it within range', async () => {
  const show = await seedShow(env.server, {
    name: '朗诵比赛',
    judges: ['评委丁'],
    items: [
      { name: '内容', min_score: '10', max_score: '50' },
      { name: '表达', min_score: '10', max_score: '50' },
    ],
    setting: { mode: '1', on_auto_score: '0', score_rule: '2', round_num: '1', symbol: '分' },
  });
  const [content, speech] = show.items;
  const screen = await openScreen(env.browser, env.server, show);
  const phone = await openJudge(env.browser, env.server, show.judges[0]);
  const jp = phone.page;
  await screen.page.keyboard.press(' ');
  await waitText(jp, '[data-test=scoring-state]', '评分进行中');

  await jp.fill(`#item-${content.id}`, '40');
  await jp.fill(`#item-${speech.id}`, '35.5');
  assert.equal(await jp.inputValue('#total'), '75.5');
  // The total may be adjusted, but not beyond what the items allow (20 to 100).
  await jp.fill('#total', '100.5');
  await jp.locator('[data-test=submit]').tap();
  await waitText(jp, '[data-test=form-error]', '分数须在 20 到 100 之间');
  await jp.fill('#total', '76');
  await jp.locator('[data-test=submit]').tap();
  await jp.locator('[data-test=confirm-submit]').tap();
  await waitText(jp, '[data-test=receipt]', '已保存 76.0分（不可修改）');
  await waitText(screen.page, `[data-judge="${show.judges[0].id}"] [data-test=judge-score]`, '76.0分');
  await waitText(screen.page, '[data-test=total]', '76.0分');

  // The stored item scores come back with the form after a reload of the phone.
  await jp.reload();
  await waitText(jp, '[data-test=receipt]', '已保存 76.0分（不可修改）');
  assert.equal(await jp.inputValue(`#item-${speech.id}`), '35.5');
  assert.equal(await jp.inputValue('#total'), '76');

  await phone.context.close();
  await screen.context.close();
});

test('a long ranking is shown a page at a time on the big screen', async () => {
  const players = Array.from({ length: 10 }, (_, i) => [`选手${String(i + 1).padStart(2, '0')}`]);
  const show = await seedShow(env.server, { name: '大型比赛', rounds: [{ name: '海选', captions: ['姓名'], players }] });
  const screen = await openScreen(env.browser, env.server, show);
  const sp = screen.page;
  await sp.keyboard.press('r');
  // As many rows a page as the screen has room for; together the pages list every player once.
  await waitText(sp, '.rank-page', '第 1 / 2 页');
  const first = await sp.locator('[data-test=rank] tbody tr .rank-player').allInnerTexts();
  await sp.keyboard.press('PageDown');
  await waitText(sp, '.rank-page', '第 2 / 2 页');
  const rest = await sp.locator('[data-test=rank] tbody tr .rank-player').allInnerTexts();
  assert.deepEqual([...first, ...rest], players.map(([name]) => name));
  await sp.keyboard.press('Escape');
  await sp.locator('[data-test=player]').waitFor();
  await screen.context.close();
});

test("a judge whose activity leaves the big screen waits for it and follows when it is back", async () => {
  const a = await seedShow(env.server, { name: '甲活动', judges: ['甲评委'] });
  const b = await seedShow(env.server, { name: '乙活动', judges: ['乙评委'] });
  const first = await openScreen(env.browser, env.server, a);
  const phone = await openJudge(env.browser, env.server, a.judges[0]);
  const jp = phone.page;
  await waitText(jp, '[data-test=player] [data-column=column_1]', a.rounds[0].players[0].name);

  // Another big screen opens another activity; the phone finds out at its next look.
  const second = await openScreen(env.browser, env.server, b);
  await jp.locator('.bar-button', { hasText: '刷新' }).tap();
  await waitText(jp, '[data-test=waiting] p:first-child', /大屏当前打开的是「乙活动」/);
  await jp.locator('.switch-judge', { hasText: '改选「乙活动」的评委' }).waitFor();

  // The director goes back to the first activity: the phone follows by itself.
  await second.page.click('.controls button:has-text("切换活动")');
  await second.page.click(`button.activity[data-acid="${a.acid}"]`);
  await waitText(jp, '[data-test=player] [data-column=column_1]', a.rounds[0].players[0].name, 20000);
  await waitText(jp, '[data-test=judge-name]', '评委：甲评委');

  // A phone may also give up waiting and take a judge of the live activity.
  await second.page.click('.controls button:has-text("切换活动")');
  await second.page.click(`button.activity[data-acid="${b.acid}"]`);
  await jp.locator('.bar-button', { hasText: '刷新' }).tap();
  await jp.locator('.switch-judge').tap();
  await jp.locator('.judge-choice', { hasText: '乙评委' }).tap();
  await waitText(jp, '[data-test=judge-name]', '评委：乙评委');

  for (const page of [first, phone, second]) await page.context.close();
});
