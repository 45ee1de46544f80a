// A judge's phone loses its line while the show goes on. A score typed meanwhile waits as "待发送" and goes
// out by itself once the line is back, with the round and player it was typed for; the server stores it, or,
// while scoring is closed, the score waits for it to open again.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { openFlakyJudge, openScreen, seedShow, storedScores, useShowServer } from './support/show.mjs';

const env = useShowServer();

const badge = (page, status, timeout = 30000) => page.locator(`.live-badge[data-status="${status}"]`).waitFor({ timeout });

test('a score typed while the line is down is sent when it is back, or waits for scoring to open again', async () => {
  const show = await seedShow(env.server, {
    judges: ['评委甲'],
    setting: { mode: '0', min_score: '0', max_score: '10', round_num: '2', score_rule: '1', on_update_score: '1' },
  });
  const [judge] = show.judges;
  const [round] = show.rounds;
  const screen = await openScreen(env.browser, env.server, show);
  const sp = screen.page;
  const { page: jp, line, context } = await openFlakyJudge(env.browser, env.server, judge);
  const cell = sp.locator(`[data-judge="${judge.id}"] [data-test=judge-score]`);
  const pending = jp.locator('[data-test=pending]');
  const refused = jp.locator('[data-test=refused]');
  await sp.keyboard.press(' ');
  await jp.locator('[data-test=scoring-state]', { hasText: '评分进行中' }).waitFor();

  // 1. Same player, scoring still open: waits as "待发送", goes out by itself once the line is back.
  await line.down();
  await badge(jp, 'waiting');
  await jp.fill('#total', '8.5');
  await jp.locator('[data-test=submit]').tap();
  await pending.filter({ hasText: `待发送：给「${round.players[0].name}」的分数 8.50` }).waitFor();
  await jp.locator('[data-test=queued]', { hasText: '待发送 8.50' }).waitFor();
  assert.equal(await cell.innerText(), '…');
  assert.equal(await jp.locator('[data-test=receipt]').count(), 0);
  line.up();
  await jp.locator('[data-test=receipt]', { hasText: '已保存 8.50' }).waitFor({ timeout: 30000 });
  await cell.filter({ hasText: '8.50' }).waitFor();
  assert.equal(await pending.count(), 0);

  // 2. Scoring closed meanwhile: sent and refused as paused, it waits with its fields (nothing is stored),
  // and goes by itself once the director reopens scoring for the same player.
  await line.down();
  await badge(jp, 'waiting');
  await jp.fill('#total', '7');
  await jp.locator('[data-test=submit]').tap();
  await pending.filter({ hasText: '待发送' }).waitFor();
  await sp.keyboard.press(' ');
  // The player has scores: for this player scoring has ended.
  await sp.locator('[data-test=scoring-state]', { hasText: '评分已结束' }).waitFor();
  line.up();
  await pending.filter({ hasText: `等待评分开始：给「${round.players[0].name}」的分数 7.00` }).waitFor({ timeout: 30000 });
  assert.equal(await refused.count(), 0);
  assert.equal(await cell.innerText(), '8.50');
  assert.equal(await jp.inputValue('#total'), '7');
  await sp.keyboard.press(' ');
  await jp.locator('[data-test=receipt]', { hasText: '已保存 7.00' }).waitFor();
  await cell.filter({ hasText: '7.00' }).waitFor();
  assert.equal(await pending.count(), 0);

  // The player has the score that was sent last, once.
  assert.deepEqual(await storedScores(env.server, show, round), ['7']);

  await context.close();
  await screen.context.close();
});
