// Typed scores are never lost and never land on the wrong player: each is queued in the phone's storage
// with its own id and the round and player it was typed for, goes out when the server is reachable, and
// counts as saved only when the push for its id arrives.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { openFlakyJudge, openJudge, openScreen, seedShow, useShowServer } from './support/show.mjs';

const env = useShowServer();

const badge = (page, status, timeout = 30000) => page.locator(`.live-badge[data-status="${status}"]`).waitFor({ timeout });
const storedQueue = (page) => page.evaluate(() => JSON.parse(localStorage.getItem('grade.judge.queue') || 'null'));

test('a score typed while the server is stopped goes out after the restart, is stored once and its receipt shows', async () => {
  const show = await seedShow(env.server, {
    name: '停机补发',
    judges: ['评委甲'],
    // Automatic scoring: a restarted server has forgotten that scoring was open, and this test is about
    // the queue, not about the director reopening scoring.
    setting: { min_score: '0', max_score: '10', round_num: '2', score_rule: '1', on_update_score: '1', on_auto_grade: '1' },
  });
  const [judge] = show.judges;
  const [round] = show.rounds;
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
  const logs = await env.server.api('gradeLog/getList', { acid: show.acid, grade_id: round.id, page: 1, limit: 10 });
  assert.deepEqual(
    logs.data.map((l) => l.score),
    ['8.5'],
  );
  const own = await env.server.api('gradeLog/getList', { acid: show.acid, grade_id: round.id, player_id: first.id, page: 1, limit: 10 });
  assert.equal(own.data.length, 1);

  await context.close();
  await screen.context.close();
  assert.deepEqual(errors, []);
});

test('a queued score survives a reload; arriving after the stage moved on it is refused and said so until dismissed', async () => {
  const show = await seedShow(env.server, {
    name: '换人拒收',
    judges: ['评委甲'],
    setting: { min_score: '0', max_score: '10', round_num: '2', score_rule: '1', on_update_score: '1' },
  });
  const [judge] = show.judges;
  const [round] = show.rounds;
  const [a, b, c] = round.players;
  const screen = await openScreen(env.browser, env.server, show);
  const sp = screen.page;
  await sp.keyboard.press(' ');
  const { context, page: jp, line } = await openFlakyJudge(env.browser, env.server, judge);
  await jp.locator('[data-test=scoring-state]', { hasText: '评分进行中' }).waitFor();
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

  const logs = await env.server.api('gradeLog/getList', { acid: show.acid, grade_id: round.id, page: 1, limit: 10 });
  assert.deepEqual(logs.data, []);
  assert.equal(await storedQueue(jp), null);

  await context.close();
  await screen.context.close();
});
