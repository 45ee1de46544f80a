// Typed scores are never lost and never land on the wrong player: each is queued in the phone's storage
// with its own id and the round and player it was typed for, goes out when the server is reachable, and
// counts as saved only when the push for its id arrives.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { openFlakyJudge, openJudge, openScreen, seedShow, storedScores, useShowServer } from './support/show.mjs';

const env = useShowServer();

const badge = (page, status, timeout = 30000) => page.locator(`.live-badge[data-status="${status}"]`).waitFor({ timeout });
const storedQueue = (page) => page.evaluate(() => JSON.parse(localStorage.getItem('grade.judge.queue') || 'null'));

// An activity of one judge scoring 0–10, averaged, with corrections allowed; extra settings on top.
async function oneJudgeShow(name, setting = {}) {
  const show = await seedShow(env.server, {
    name,
    judges: ['评委甲'],
    setting: { min_score: '0', max_score: '10', round_num: '2', score_rule: '1', on_update_score: '1', ...setting },
  });
  return { show, judge: show.judges[0], round: show.rounds[0] };
}

// That activity on a big screen with scoring open, and its judge on a phone whose line the test controls.
async function scoringOnFlakyLine(name) {
  const { show, judge, round } = await oneJudgeShow(name);
  const screen = await openScreen(env.browser, env.server, show);
  const sp = screen.page;
  await sp.keyboard.press(' ');
  const { context, page: jp, line } = await openFlakyJudge(env.browser, env.server, judge);
  await jp.locator('[data-test=scoring-state]', { hasText: '评分进行中' }).waitFor();
  return { show, judge, round, screen, sp, context, jp, line };
}

test('a score typed while the server is stopped goes out after the restart, is stored once and its receipt shows', async () => {
  // Automatic scoring: a restarted server has forgotten that scoring was open, and this test is about
  // the queue, not about the director reopening scoring.
  const { show, judge, round } = await oneJudgeShow('停机补发', { on_auto_grade: '1' });
  const [first] = round.players;
  const errors = [];
  const screen = await openScreen(env.browser, env.server, show, errors);
  const { context, page: jp } = await openJudge(env.browser, env.server, judge, errors);
  await jp.locator('[data-test=scoring-state]', { hasText: '评分进行中' }).waitFor();

  env.server.process.kill('SIGKILL');
  await env.server.exited;
  await badge(jp, 'waiting');
  await jp.fill('#total', '8.5');
  await jp.locator('[data-test=submit]').tap();
  await jp.locator('[data-test=queued]', { hasText: '待发送 8.50' }).waitFor();
  await jp.locator('[data-test=pending]', { hasText: `待发送：给「${first.name}」的分数 8.50` }).waitFor();
  assert.equal(await jp.locator('[data-test=receipt]').count(), 0);
  // Kept in the phone's storage with its id and the stage it was typed for.
  const [entry] = (await storedQueue(jp))[judge.id];
  assert.match(entry.score_id, /^[0-9a-f]{32}$/);
  assert.deepEqual([entry.grade_id, entry.player_id, entry.score], [round.id, first.id, '8.5']);

  await env.server.launch();
  await jp.locator('[data-test=receipt]', { hasText: '已保存 8.50' }).waitFor({ timeout: 30000 });
  await screen.page.locator(`[data-judge="${judge.id}"] [data-test=judge-score]`, { hasText: '8.50' }).waitFor({ timeout: 30000 });
  assert.equal(await jp.locator('[data-test=pending]').count(), 0);
  assert.equal(await storedQueue(jp), null);
  // Stored once, for the player it was typed for.
  assert.deepEqual(await storedScores(env.server, show, round), ['8.5']);
  assert.equal((await storedScores(env.server, show, round, { player_id: first.id })).length, 1);

  await context.close();
  await screen.context.close();
  assert.deepEqual(errors, []);
});

test('a queued score survives a reload; arriving after the stage moved on it is refused and said so until dismissed', async () => {
  const { show, judge, round, screen, sp, context, jp, line } = await scoringOnFlakyLine('换人拒收');
  const [a, b, c] = round.players;
  const pending = jp.locator('[data-test=pending]');
  const refused = jp.locator('[data-test=refused]');
  const onStage = (page, name) => page.locator('[data-test=player] [data-column=column_1]', { hasText: name }).waitFor();

  await line.down();
  await badge(jp, 'waiting');
  await jp.fill('#total', '9');
  await jp.locator('[data-test=submit]').tap();
  await pending.filter({ hasText: `待发送：给「${a.name}」的分数 9.00` }).waitFor();
  // A reload without a line: the score is still there, still waiting.
  await jp.reload();
  await badge(jp, 'waiting');
  await pending.filter({ hasText: `待发送：给「${a.name}」的分数 9.00` }).waitFor();

  await sp.keyboard.press('ArrowRight');
  await onStage(sp, b.name);
  line.up();
  await refused.filter({ hasText: `给「${a.name}」的分数 9.00 没有保存：台上已换成其他选手` }).waitFor({ timeout: 30000 });
  await onStage(jp, b.name);
  assert.equal(await pending.count(), 0);
  assert.equal(await jp.inputValue('#total'), '');
  assert.equal(await sp.locator(`[data-judge="${judge.id}"] [data-test=judge-score]`).innerText(), '…');
  // The refusal stays while the show goes on, until the judge dismisses it.
  await sp.keyboard.press('ArrowRight');
  await onStage(jp, c.name);
  assert.equal(await refused.count(), 1);
  await refused.locator('.dismiss').tap();
  assert.equal(await refused.count(), 0);

  assert.deepEqual(await storedScores(env.server, show, round), []);
  assert.equal(await storedQueue(jp), null);

  await context.close();
  await screen.context.close();
});

test('a score whose receipt was lost is sent again under its id: stored once, and never reported as not stored', async () => {
  const { show, judge, round, screen, sp, context, jp, line } = await scoringOnFlakyLine('回执丢失');
  const [a, b] = round.players;
  const pending = jp.locator('[data-test=pending]');
  const cell = sp.locator(`[data-judge="${judge.id}"] [data-test=judge-score]`);

  // Stored and on the big screen, but the phone's copy of the push is lost, then the line drops.
  const storeWithLostReceipt = async (score) => {
    line.swallow = (message) => message.includes('"type":"score"');
    await jp.fill('#total', score);
    await jp.locator('[data-test=submit]').tap();
    await cell.filter({ hasText: `${score}.00` }).waitFor();
    await line.down();
    await badge(jp, 'waiting');
    line.swallow = null;
  };
  await storeWithLostReceipt('6');
  await pending.filter({ hasText: `待发送：给「${a.name}」的分数 6.00` }).waitFor();

  // Same player still on stage: the resend is answered with the stored record.
  line.up();
  await jp.locator('[data-test=receipt]', { hasText: '已保存 6.00' }).waitFor({ timeout: 30000 });
  await pending.waitFor({ state: 'detached' });

  // Again, but the stage moves on before the line is back: whatever the answer, the page never claims
  // that a score which may have landed was not stored.
  await storeWithLostReceipt('7');
  await sp.keyboard.press('ArrowRight');
  await sp.locator('[data-test=player] [data-column=column_1]', { hasText: b.name }).waitFor();
  line.up();
  await pending.waitFor({ state: 'detached', timeout: 30000 });
  for (const text of await jp.locator('[data-test=refused]').allInnerTexts()) {
    assert.doesNotMatch(text, /没有保存：/);
    assert.match(text, new RegExp(`给「${a.name}」的分数 7\\.00 发出后断线.*无法确认是否已保存`));
  }

  assert.deepEqual(await storedScores(env.server, show, round), ['7']);

  await context.close();
  await screen.context.close();
});
