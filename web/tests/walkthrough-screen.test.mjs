// Every big screen of an activity shows the same: the step-by-step reveal and the judges' strip are the
// activity's choices, kept by the server, and a screen that joins mid-reveal shows the step the others
// show. The strip names the judges as their cards do, and the vote QR code is readable from the hall. On
// the management page a refused switch shows the server's state, the ratios say whether they count, and
// the appearance page offers only what the pages draw.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { test } from 'node:test';
import { artifactsDir, screenViewport } from './support/browser.mjs';
import { assertLaidOut } from './support/layout.mjs';
import { manageTools } from './support/manage.mjs';
import { seedScores } from './support/scores.mjs';
import { openScreen, seedShow, useShowServer } from './support/show.mjs';
import { openTerminals } from './support/terminals.mjs';

const env = useShowServer();
const { openManage, api } = manageTools(env);

const cards = (page) => page.locator('[data-test=judge-score]').allInnerTexts();
// Resolves once the screen's cards read as expected.
const cardsRead = (page, expected) =>
  page.waitForFunction(
    (want) => JSON.stringify([...document.querySelectorAll('[data-test=judge-score]')].map((e) => e.innerText.trim())) === want,
    JSON.stringify(expected),
    { timeout: 15000 },
  );

// A second big screen, on another browser, opened at the activity's address.
async function joinScreen(show) {
  const context = await env.browser.newContext({ viewport: screenViewport });
  const page = await context.newPage();
  await page.goto(`${env.server.origin}/html#/screen?acid=${show.acid}`);
  await page.waitForSelector('[data-test=player-name]');
  return { context, page };
}

test('two screens reveal in step, a third joining mid-reveal shows the same; the strip is shared and names the judges', async () => {
  const show = await seedShow(env.server, { name: '双屏揭晓', judges: ['王老师', '李老师', '张老师'], setting: { score_rule: '1', round_num: '0' } });
  await api('gradeVote/editSetting', { acid: show.acid, audience_vote: '1' });
  const errors = [];
  const a = await openScreen(env.browser, env.server, show, errors);
  const b = await joinScreen(show);
  const terminals = await openTerminals(env.browser, env.server);
  for (const judge of show.judges) await terminals.signIn(show.acid, judge);

  // The step of the walk-through: the main screen turns the reveal on; the second screen follows.
  await a.page.mouse.move(20, 20);
  await a.page.locator('[data-test=option-reveal]').click();
  await b.page.locator('[data-test=option-reveal].on').waitFor();
  await a.page.keyboard.press(' ');
  for (const page of [a.page, b.page]) {
    await page.locator('[data-test=judge-strip]', { hasText: '等待：王老师、李老师、张老师' }).waitFor();
  }
  // The vote QR code while scoring is open: at least a fifth of the screen's height, clear of the stage.
  for (const viewport of [{ width: 1024, height: 768 }, { width: 3840, height: 2160 }, screenViewport]) {
    await a.page.setViewportSize(viewport);
    const qr = await a.page.locator('[data-test=audience-qr] img').boundingBox();
    assert.ok(qr.height >= viewport.height / 5, `QR code ${qr.height}px high at ${viewport.width}x${viewport.height}`);
    await a.page.screenshot({ path: join(artifactsDir, `walkthrough-screen-qr-${viewport.width}.png`) });
    await assertLaidOut(a.page, ['[data-test=audience]', '[data-test=player-name]', '.player .columns', '[data-test=result]',
      '[data-test=judges]'], `QR code at ${viewport.width}x${viewport.height}`);
  }

  await terminals.score(show.acid, show.judges[0], '80');
  await terminals.score(show.acid, show.judges[1], '90');
  await terminals.score(show.acid, show.judges[2], '70');
  for (const page of [a.page, b.page]) await cardsRead(page, ['已评', '已评', '已评']);

  await a.page.keyboard.press(' ');
  for (const page of [a.page, b.page]) await cardsRead(page, ['？', '？', '？']);
  // A step on either screen is a step on both.
  await a.page.keyboard.press('ArrowRight');
  for (const page of [a.page, b.page]) await cardsRead(page, ['80', '？', '？']);
  await b.page.keyboard.press(' ');
  for (const page of [a.page, b.page]) await cardsRead(page, ['80', '90', '？']);
  // A screen opened now shows what the others show.
  const c = await joinScreen(show);
  await cardsRead(c.page, ['80', '90', '？']);
  assert.equal(await c.page.locator('[data-test=total]').innerText(), '待揭晓');
  await c.page.screenshot({ path: join(artifactsDir, 'walkthrough-screen-joined.png') });
  await a.page.keyboard.press('ArrowRight');
  await a.page.keyboard.press('ArrowRight');
  const totals = [];
  for (const page of [a.page, b.page, c.page]) {
    await cardsRead(page, ['80', '90', '70']);
    await page.locator('[data-test=total]:not(.pending)').waitFor();
    totals.push(await page.locator('[data-test=total]').innerText());
  }
  assert.deepEqual(new Set(totals).size, 1);
  // The player on stage stayed: the last step was the total, not the next player.
  assert.deepEqual(await cards(a.page), ['80', '90', '70']);

  // The strip is the activity's too: switched off on one screen, it is off on every one.
  await b.page.keyboard.press('s');
  for (const page of [a.page, b.page, c.page]) await page.locator('[data-test=option-strip]:not(.on)').waitFor({ state: 'attached' });

  await Promise.all([a.context.close(), b.context.close(), c.context.close(), terminals.context.close()]);
  assert.deepEqual(errors, []);
});

test('a refused voting switch shows the server state; the ratios say whether they count; appearance shows what works', async () => {
  const show = await seedShow(env.server, { name: '管理页细节', judges: ['评委甲'] });
  const [round] = show.rounds;
  const { context, page } = await openManage(`/manage/activity/${show.acid}/settings`);
  const effect = page.locator('[data-test=rate-effect]');
  await effect.waitFor();
  assert.match(await effect.innerText(), /观众投票未开启：两个占比只保存并在页面上显示，不参与排名计算/);

  // The step of the walk-through: scores exist, so voting cannot be switched on; the switch says so.
  await seedScores(page, { acid: show.acid, gradeId: round.id, playerId: round.players[0].id, scores: [{ judges_id: show.judges[0].id, score: '90' }] });
  await page.goto(`${env.server.origin}/html#/manage/activity/${show.acid}/audience`);
  const vote = page.locator('[data-test=audience-vote]');
  await vote.waitFor();
  assert.equal(await vote.isChecked(), false);
  await vote.click();
  await page.locator('.form-error', { hasText: '已经产生数据无法修改' }).waitFor();
  assert.equal(await vote.isChecked(), false);
  assert.equal((await api('gradeVote/setting', { acid: show.acid })).data.audience_vote, '0');

  // With voting on, the ratios are used in the ranking, and the settings page says so.
  const voting = await seedShow(env.server, { name: '投票占比', judges: ['评委甲'] });
  await api('gradeVote/editSetting', { acid: voting.acid, audience_vote: '1' });
  await page.goto(`${env.server.origin}/html#/manage/activity/${voting.acid}/settings`);
  await effect.filter({ hasText: '观众投票已开启：排名的最终得分 = 评委成绩 × 评委占比 + 观众平均分' }).waitFor();
  assert.equal(await page.getByText('占比（参与排名）').count(), 1);

  // The appearance page lists only elements that the pages draw, and still saves the whole record.
  await page.goto(`${env.server.origin}/html#/manage/activity/${show.acid}/appearance`);
  for (const tab of ['大屏 · 打分页', '评委端 · 打分页']) {
    await page.getByRole('tab', { name: tab }).click();
    await page.locator('tr[data-element=player_title]').waitFor();
    assert.equal(await page.getByText('此项不起作用').count(), 0);
    assert.equal(await page.getByText('不显示此项').count(), 0);
    for (const unused of ['group_title', 'group_score', 'maxmin_score', 'rank']) {
      assert.equal(await page.locator(`tr[data-element=${unused}]`).count(), 0, `${tab} ${unused}`);
    }
    await page.getByRole('button', { name: '保存外观' }).click();
    await page.locator('.toast', { hasText: '外观已保存' }).last().waitFor();
  }
  await context.close();
});
