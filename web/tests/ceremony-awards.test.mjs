// The awards of a round: the organiser picks the number of places, the projector shows the title and then
// the places from the last to the first (players with equal totals at one step, as 并列), ← takes a step
// back; a second big screen, the management page and the phones' results stay in step, and the management
// page previews the next place while the projectors never receive it.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { join } from 'node:path';
import { artifactsDir } from './support/browser.mjs';
import { assertLaidOut } from './support/layout.mjs';
import { seedScores } from './support/scores.mjs';
import { commandAnswers, openScreen, seedShow, useShowServer } from './support/show.mjs';

const env = useShowServer();

const step = (page, n) => page.locator(`[data-test=awards][data-step="${n}"]`).waitFor({ timeout: 15000 });
const placeTexts = (page) =>
  page.locator('[data-test=award-place]').evaluateAll((els) =>
    els.map((el) => `${el.dataset.place}:${[...el.querySelectorAll('[data-test=award-name]')].map((n) => n.textContent.trim()).join('+')}`));

test('awards reveal places from the last to the first on every screen, ties at one step, with the next place previewed on the management page only', async () => {
  const show = await seedShow(env.server, {
    name: '颁奖典礼',
    rounds: [{ name: '决赛', captions: ['姓名', '曲目'], players: [['张三', '青花瓷'], ['李四', '夜曲'], ['王五', '稻香'], ['赵六', '晴天'], ['钱七', '七里香']] }],
    judges: ['评委甲'],
    setting: { score_rule: '1', round_num: '1' },
  });
  const [round] = show.rounds;
  const [zhang, li, wang, zhao, qian] = round.players;
  const seeder = await env.browser.newPage();
  await seeder.goto(`${env.server.origin}/favicon.ico`);
  const totals = [[zhang, '90'], [li, '95'], [wang, '90'], [zhao, '85'], [qian, '80']];
  for (const [player, score] of totals)
    await seedScores(seeder, { acid: show.acid, gradeId: round.id, playerId: player.id, scores: [{ judges_id: show.judges[0].id, score }] });

  const errors = [];
  const a = await openScreen(env.browser, env.server, show, errors);
  const b = await openScreen(env.browser, env.server, show, errors);
  const manage = await env.browser.newContext({ viewport: { width: 1280, height: 900 } });
  const mp = await manage.newPage();
  mp.on('pageerror', (e) => errors.push(e.message));
  await mp.goto(`${env.server.origin}/html#/manage/activity/${show.acid}/status`);
  await mp.locator('[data-test=awards-panel]').waitFor();
  const phone = await env.browser.newContext({ viewport: { width: 390, height: 844 }, isMobile: true });
  const pp = await phone.newPage();
  pp.on('pageerror', (e) => errors.push(e.message));
  await pp.goto(`${env.server.origin}/html#/results?acid=${show.acid}`);
  await pp.locator('[data-test=results-row]').nth(4).waitFor();

  // The operator opens the awards of the round with four places: the title, nothing revealed yet.
  await a.page.keyboard.press('a');
  await a.page.fill('input[name=awards_places]', '4');
  await a.page.click('[data-test=awards-go]');
  for (const screen of [a, b]) await step(screen.page, 0);
  assert.match(await a.page.locator('[data-test=awards-title]').innerText(), /决赛 颁奖/);
  assert.match(await a.page.locator('[data-test=awards-waiting]').innerText(), /前 4 名/);
  await mp.locator('[data-test=awards-next] [data-place="4"]').waitFor();
  assert.match(await mp.locator('[data-test=awards-next]').innerText(), /赵六\s+晴天\s+85/);
  // The phones see only the player outside the places; the rest wait for the reveal.
  await pp.locator('[data-test=results-hidden]', { hasText: '还有 4 位' }).waitFor();
  assert.deepEqual(await pp.locator('[data-test=results-name]').allInnerTexts(), ['钱七']);
  for (const name of ['赵六', '85']) assert.ok(!(await a.page.locator('[data-test=awards]').innerText()).includes(name));

  // Space reveals the fourth place; the next step (the shared second place) shows on the management page only.
  await a.page.keyboard.press(' ');
  for (const screen of [a, b]) await step(screen.page, 1);
  assert.deepEqual(await placeTexts(b.page), ['4:赵六']);
  await mp.locator('[data-test=awards-next] [data-place="2"]').waitFor();
  assert.match(await mp.locator('[data-test=awards-next]').innerText(), /第 2 名\s*并列/);
  assert.equal(await a.page.locator('[data-test=awards]').innerText().then((t) => t.includes('张三') || t.includes('王五')), false);
  await pp.locator('[data-test=results-hidden]', { hasText: '还有 3 位' }).waitFor();

  // → reveals both players of the shared second place at once, as 并列.
  await a.page.keyboard.press('ArrowRight');
  for (const screen of [a, b]) await step(screen.page, 2);
  assert.deepEqual(await placeTexts(a.page), ['2:张三+王五', '4:赵六']);
  assert.match(await a.page.locator('.place.latest').innerText(), /第 2 名\s*并列/);
  await pp.locator('[data-test=results-hidden]', { hasText: '还有 1 位' }).waitFor();

  // ← takes the step back on every screen and hides the place from the phones again.
  await a.page.keyboard.press('ArrowLeft');
  for (const screen of [a, b]) await step(screen.page, 1);
  assert.deepEqual(await placeTexts(b.page), ['4:赵六']);
  await pp.locator('[data-test=results-hidden]', { hasText: '还有 3 位' }).waitFor();

  // The management page steps too, and the first place comes last.
  await mp.locator('[data-test=awards-next-step]').click();
  for (const screen of [a, b]) await step(screen.page, 2);
  await b.page.keyboard.press(' ');
  for (const screen of [a, b]) await step(screen.page, 3);
  assert.deepEqual(await placeTexts(a.page), ['1:李四', '2:张三+王五', '4:赵六']);
  await mp.locator('[data-test=awards-next]', { hasText: '所有名次已揭晓' }).waitFor();
  // Past the last place the keys change nothing.
  await a.page.keyboard.press(' ');
  await mp.locator('[data-test=awards-progress]', { hasText: '3 / 3' }).waitFor();
  await pp.locator('[data-test=results-row]').nth(4).waitFor();
  assert.equal(await pp.locator('[data-test=results-hidden]').count(), 0);
  assert.deepEqual((await pp.locator('[data-test=results-row] .place').allInnerTexts()).map((t) => t.replace(/\s+/g, '')),
    ['1', '2并列', '2并列', '4', '5']);

  // The projector's layout at the two common sizes, with the longest list of places.
  for (const size of [{ width: 1280, height: 720 }, { width: 1920, height: 1080 }]) {
    await a.page.setViewportSize(size);
    await a.page.mouse.move(5, 5);
    await a.page.keyboard.press('h');
    await assertLaidOut(a.page, ['[data-test=awards-title]', '.place.latest', '.earlier'], `awards ${size.width}x${size.height}`);
    await a.page.screenshot({ path: join(artifactsDir, `awards-${size.width}x${size.height}.png`) });
  }
  await mp.screenshot({ path: join(artifactsDir, 'awards-manage-preview.png'), fullPage: true });

  // Esc ends the awards: the stage is back on every screen.
  await a.page.keyboard.press('Escape');
  for (const screen of [a, b]) await screen.page.locator('[data-test=player]').waitFor();
  assert.equal(await b.page.locator('[data-test=awards]').count(), 0);
  assert.deepEqual(errors, []);
  await Promise.all([a.context.close(), b.context.close(), manage.close(), phone.close(), seeder.close()]);
});

test('the awards command refuses a round of another activity, a place count out of range and an unknown action', async () => {
  const one = await seedShow(env.server, { name: '颁奖甲' });
  const two = await seedShow(env.server, { name: '颁奖乙' });
  const answers = await commandAnswers(env.browser, env.server, ['GradePc', 'awards'], [
    { acid: one.acid, action: 'start', grade_id: two.rounds[0].id, places: '3' },
    { acid: one.acid, action: 'start', grade_id: one.rounds[0].id, places: '0' },
    { acid: one.acid, action: 'start', grade_id: one.rounds[0].id, places: '51' },
    { acid: one.acid, action: 'start', grade_id: one.rounds[0].id, places: '三' },
    { acid: one.acid, action: 'jump' },
    { acid: '' },
    { acid: one.acid, action: 'next' },
    { acid: one.acid, action: 'start', grade_id: one.rounds[0].id, places: '50' },
  ]);
  assert.deepEqual(answers.map((a) => (a.code === 0 ? `ok ${a.data.active} ${a.data.places}` : a.msg)), [
    '场次不存在', '名次数须为 1 到 50 之间的整数', '名次数须为 1 到 50 之间的整数', '名次数须为 1 到 50 之间的整数',
    '未知的颁奖操作', 'acid不能为空', 'ok false 3', 'ok true 50',
  ]);
});
