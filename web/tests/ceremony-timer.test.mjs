// The performance timer: off until the organiser sets a time; it starts when a player comes on stage,
// counts down on the big screen and the judges' phones, turns the warning colour near the end and shows
// the overtime, stops when scoring opens, and the overtime stays with the player's round as a note.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { join } from 'node:path';
import { artifactsDir } from './support/browser.mjs';
import { assertLaidOut } from './support/layout.mjs';
import { commandAnswers, openJudge, openScreen, seedShow, useShowServer } from './support/show.mjs';

const env = useShowServer();

test('the timer counts on the big screen and the phones, warns, shows and records the overtime', async () => {
  const show = await seedShow(env.server, { name: '计时赛', judges: ['评委甲'] });
  const [round] = show.rounds;
  const [, li] = round.players;
  const errors = [];
  const { context, page } = await openScreen(env.browser, env.server, show, errors);
  const judge = await openJudge(env.browser, env.server, show.judges[0], errors);
  // Off by default: nothing counts.
  await page.keyboard.press('ArrowRight');
  await page.locator('[data-test=player-name]', { hasText: '李四' }).waitFor();
  assert.equal(await page.locator('[data-test=timer]').count(), 0);
  await page.keyboard.press('ArrowLeft');
  await page.locator('[data-test=player-name]', { hasText: '张三' }).waitFor();

  // The organiser sets two seconds a performance.
  const manage = await env.browser.newContext({ viewport: { width: 1280, height: 900 } });
  const mp = await manage.newPage();
  mp.on('pageerror', (e) => errors.push(e.message));
  await mp.goto(`${env.server.origin}/html#/manage/activity/${show.acid}/status`);
  await mp.locator('[data-test=timer-panel]').waitFor();
  await mp.fill('input[name=timer_seconds]', '2');
  await mp.click('[data-test=timer-save]');

  // The next player comes on: the count starts on every page, warns, then runs into overtime.
  await page.keyboard.press('ArrowRight');
  await page.locator('[data-test=player-name]', { hasText: '李四' }).waitFor();
  for (const p of [page, judge.page]) await p.locator('[data-test=timer][data-phase=warn]').waitFor({ timeout: 15000 });
  for (const p of [page, judge.page]) await p.locator('[data-test=timer][data-phase=over]').waitFor({ timeout: 15000 });
  assert.match(await judge.page.locator('[data-test=timer-text]').innerText(), /^超时 0:\d\d$/);
  const colours = await page.locator('[data-test=timer]').evaluate((el) => getComputedStyle(el).backgroundColor);
  assert.equal(colours, 'rgb(198, 40, 40)');
  for (const size of [{ width: 1280, height: 720 }, { width: 1920, height: 1080 }]) {
    await page.setViewportSize(size);
    await page.keyboard.press('h');
    await assertLaidOut(page, ['[data-test=timer]', '[data-test=player-name]', '[data-test=scoring-state]'], `timer ${size.width}x${size.height}`);
    await page.screenshot({ path: join(artifactsDir, `timer-${size.width}x${size.height}.png`) });
  }
  await assertLaidOut(judge.page, ['[data-test=timer]', '[data-test=scoring-state]'], 'timer 390x844');
  await judge.page.screenshot({ path: join(artifactsDir, 'timer-judge.png') });

  // Scoring opens: the performance is over, the count stops and the overtime is a note of the round.
  await page.keyboard.press(' ');
  await page.locator('[data-test=scoring-state]', { hasText: '评分进行中' }).waitFor();
  await judge.page.locator('[data-test=timer]', { hasText: '计时停止' }).waitFor();
  const notes = await env.server.api('gradeTimer/overtime', { acid: show.acid, grade_id: round.id });
  assert.equal(notes.code, 0);
  assert.equal(notes.data.timer_seconds, 2);
  assert.deepEqual(notes.data.list.map((n) => [String(n.player_id), n.limit_seconds]), [[li.id, 2]]);
  assert.ok(notes.data.list[0].used_seconds > 2);
  assert.match(notes.data.list[0].note, /^超时 \d+ 秒（限时 2 秒，用时 \d+ 秒）$/);
  await mp.locator(`[data-test=overtime-notes] li[data-player="${li.id}"]`, { hasText: '李四：超时' }).waitFor();
  // The results sheet carries the note beside the player's result.
  const sheet = await manage.newPage();
  await sheet.goto(`${env.server.origin}/html#/print/sheet?acid=${show.acid}&grade_id=${round.id}`);
  await sheet.locator(`[data-test=sheet] tr[data-player="${li.id}"] .note`, { hasText: '超时' }).waitFor();
  assert.equal(await sheet.locator(`[data-test=sheet] tr[data-player="${round.players[0].id}"] .note`).innerText(), '');

  // Switched off, the timer leaves every page.
  await mp.fill('input[name=timer_seconds]', '0');
  await mp.click('[data-test=timer-save]');
  for (const p of [page, judge.page]) await p.locator('[data-test=timer]').waitFor({ state: 'detached' });
  assert.deepEqual(errors, []);
  await Promise.all([context.close(), judge.context.close(), manage.close()]);
});

test('the timer command refuses a time out of range and driving a timer that is off', async () => {
  const show = await seedShow(env.server, { name: '计时校验' });
  const answers = await commandAnswers(env.browser, env.server, ['GradePc', 'timer'], [
    { acid: show.acid, action: 'start' },
    { acid: show.acid, action: 'set', seconds: '-1' },
    { acid: show.acid, action: 'set', seconds: '3601' },
    { acid: show.acid, action: 'set', seconds: '1.5' },
    { acid: show.acid, action: 'wind' },
    { acid: show.acid, action: 'set', seconds: '90' },
    { acid: show.acid, action: 'start' },
    { acid: show.acid, action: 'reset' },
  ]);
  assert.deepEqual(answers.map((a) => (a.code === 0 ? `ok ${a.data.seconds} ${a.data.running}` : a.msg)), [
    '本活动没有开启计时', '计时须为 0 到 3600 秒之间的整数', '计时须为 0 到 3600 秒之间的整数', '计时须为 0 到 3600 秒之间的整数',
    '未知的计时操作', 'ok 90 false', 'ok 90 true', 'ok 90 false',
  ]);
});
