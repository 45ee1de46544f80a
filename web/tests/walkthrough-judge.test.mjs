// A judge's phone through a show as the last walk-through met it: a score queued while the server was down
// and refused because scoring was not open waits, fields filled, and goes out by itself when scoring opens;
// the phone says what the big screen says about the round, keeps what was typed, returns to the scoring
// tab for the next player, asks about a total that is not the items' sum, and lets go of a deleted round.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { artifactsDir } from './support/browser.mjs';
import { openFlakyJudge, openJudge, openScreen, seedShow, storedScores, text, useShowServer } from './support/show.mjs';
import { openTerminals } from './support/terminals.mjs';

const env = useShowServer();

const badge = (page, status, timeout = 30000) => page.locator(`.live-badge[data-status="${status}"]`).waitFor({ timeout });
const state = (page, words) => page.locator('[data-test=scoring-state]', { hasText: words }).waitFor({ timeout: 30000 });
const onStage = (page, name) => page.locator('[data-test=player] [data-column=column_1]', { hasText: name }).waitFor();
// The item boxes as typed, and the total as a number.
const fields = async (page, items) => [
  ...(await Promise.all(items.map((i) => page.inputValue(`#item-${i.id}`)))),
  Number(await page.inputValue('#total')),
];
const stored = async (show, round) => (await storedScores(env.server, show, round)).map(Number);

// Scored by items (演唱 0–60, 台风 0–40) with a total the judge may type, corrections allowed, one decimal;
// the show, its round, first two players, first judge and two items.
async function itemShow(name) {
  const show = await seedShow(env.server, {
    name,
    judges: ['评委甲', '评委乙'],
    items: [
      { name: '演唱', min_score: '0', max_score: '60' },
      { name: '台风', min_score: '0', max_score: '40' },
    ],
    setting: { mode: '1', on_auto_score: '0', on_update_score: '1', round_num: '1', score_rule: '1' },
  });
  const [round] = show.rounds;
  const [a, b] = round.players;
  const [sing, stagecraft] = show.items;
  return { show, round, a, b, judge: show.judges[0], sing, stagecraft };
}

test('a score queued while the server is down and refused as paused waits with its fields and goes once scoring opens', async () => {
  const { show, round, a, b, judge, sing, stagecraft } = await itemShow('停机暂存');
  const errors = [];
  const screen = await openScreen(env.browser, env.server, show, errors);
  const sp = screen.page;
  await sp.keyboard.press(' ');
  const { context, page: jp } = await openJudge(env.browser, env.server, judge, errors);
  await state(jp, '评分进行中');

  // The step of the walk-through: typed while the server is down, and after its restart scoring is closed.
  env.server.process.kill('SIGKILL');
  await env.server.exited;
  await badge(jp, 'waiting');
  await jp.fill(`#item-${sing.id}`, '50');
  await jp.fill(`#item-${stagecraft.id}`, '30');
  await jp.locator('[data-test=submit]').tap();
  await jp.locator('[data-test=pending]', { hasText: `待发送：给「${a.name}」的分数 80.0` }).waitFor();
  await env.server.launch();
  await sp.locator('[data-banner=interrupted]').waitFor({ timeout: 30000 });

  // Refused because scoring is not open: still queued, its fields as typed, nothing to type again.
  const held = jp.locator('[data-test=pending]', { hasText: `等待评分开始：给「${a.name}」的分数 80.0，评分开始后自动发送` });
  await held.waitFor({ timeout: 30000 });
  assert.equal(await jp.locator('[data-test=refused]').count(), 0);
  assert.deepEqual(await fields(jp, show.items), ['50', '30', 80]);
  assert.deepEqual(await stored(show, round), []);
  await jp.screenshot({ path: `${artifactsDir}/walkthrough-judge-held.png` });

  // Scoring opens again for the same player: it goes by itself, once, and the item boxes keep their scores.
  await sp.keyboard.press(' ');
  await jp.locator('[data-test=receipt]', { hasText: '已保存 80.0' }).waitFor({ timeout: 30000 });
  await held.waitFor({ state: 'detached' });
  assert.deepEqual(await stored(show, round), [80]);
  assert.deepEqual(await fields(jp, show.items), ['50', '30', 80]);

  // A typed total that is not the items' sum is asked about before it goes.
  await jp.fill('#total', '79.5');
  await jp.locator('[data-test=submit]').tap();
  assert.equal(await text(jp, '[data-test=sum-note]'), '各评分项之和为 80.0，总分填的是 79.5。');
  await jp.locator('[data-test=confirm-submit]').tap();
  await jp.locator('[data-test=receipt]', { hasText: '已保存 79.5' }).waitFor();
  assert.deepEqual(await fields(jp, show.items), ['50', '30', 79.5]);

  // On the ranking tab when the next player comes on: back on the scoring tab.
  await jp.getByRole('button', { name: '排名' }).tap();
  await jp.locator('[data-test=rank]').waitFor();
  await sp.keyboard.press('ArrowRight');
  await onStage(jp, b.name);
  assert.equal(await jp.locator('[data-test=rank]').count(), 0);

  // Scoring is still open (it belongs to the round). Another judge scores this player, this one does not;
  // once it closes, the phone says that scoring has ended, as the big screen does, also after a reload.
  await state(jp, '评分进行中');
  const terminals = await openTerminals(env.browser, env.server);
  await terminals.signIn(show.acid, show.judges[1]);
  await terminals.score(show.acid, show.judges[1], '70');
  await sp.keyboard.press(' ');
  await sp.locator('[data-test=scoring-state]', { hasText: '评分已结束' }).waitFor();
  await state(jp, '评分已结束');
  await jp.reload();
  await state(jp, '评分已结束');
  await terminals.context.close();

  // The round is deleted on the management page: the phone no longer shows its player.
  assert.equal((await env.server.api('grade/del', { acid: show.acid, id: round.id })).code, 0);
  assert.equal((await env.server.api('refresh/notice', { acid: show.acid })).code, 0);
  await jp.locator('[data-test=round-gone]').waitFor();
  await state(jp, '场次已删除');
  assert.equal(await jp.locator('[data-test=player]').count(), 0);

  await context.close();
  await screen.context.close();
  assert.deepEqual(errors, []);
});

test('a held score ends only when the player leaves the stage, said as before; typed fields survive a reload', async () => {
  const { show, round, a, b, judge, sing, stagecraft } = await itemShow('换人结束');
  const screen = await openScreen(env.browser, env.server, show);
  const sp = screen.page;
  await sp.keyboard.press(' ');
  const { context, page: jp, line } = await openFlakyJudge(env.browser, env.server, judge);
  await state(jp, '评分进行中');

  // Typed but not sent: a reload finds the fields as they were.
  await jp.fill(`#item-${sing.id}`, '41');
  await jp.reload();
  await state(jp, '评分进行中');
  assert.equal(await jp.inputValue(`#item-${sing.id}`), '41');

  await line.down();
  await badge(jp, 'waiting');
  await jp.fill(`#item-${stagecraft.id}`, '22');
  await jp.locator('[data-test=submit]').tap();
  await sp.keyboard.press(' ');
  await sp.locator('[data-test=scoring-state][data-pause="2"]').waitFor();
  line.up();
  await jp.locator('[data-test=pending]', { hasText: `等待评分开始：给「${a.name}」的分数 63.0` }).waitFor({ timeout: 30000 });
  assert.deepEqual(await fields(jp, show.items), ['41', '22', 63]);

  await sp.keyboard.press('ArrowRight');
  await onStage(jp, b.name);
  await jp.locator('[data-test=refused]', { hasText: `给「${a.name}」的分数 63.0 没有保存：台上已换成其他选手` }).waitFor();
  assert.equal(await jp.locator('[data-test=pending]').count(), 0);
  assert.deepEqual(await stored(show, round), []);

  await context.close();
  await screen.context.close();
});
