// Audience voting in the browser: the vote page on a phone (big buttons, a confirmation, following the
// stage) and the big screen's QR code and audience figure.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { test } from 'node:test';
import { artifactsDir, phoneViewport } from './support/browser.mjs';
import { assertLaidOut } from './support/layout.mjs';
import { openScreen, seedShow, useShowServer } from './support/show.mjs';

const env = useShowServer();

const waitText = (page, selector, value, timeout = 15000) =>
  page.locator(selector, { hasText: value }).first().waitFor({ timeout });

test('a phone votes for the player on stage and the big screen shows the QR code and the audience figure', async () => {
  const show = await seedShow(env.server, { name: '观众投票' });
  const reply = await env.server.api('gradeVote/editSetting', { acid: show.acid, audience_vote: '1' });
  assert.equal(reply.code, 0, reply.msg);
  const errors = [];
  const { page: screen } = await openScreen(env.browser, env.server, show, errors);

  // The figure is there with voting on; the QR code only while scoring is open.
  await screen.waitForSelector('[data-test=audience-figure]');
  assert.equal(await screen.locator('[data-test=audience-qr]').count(), 0);
  await screen.keyboard.press(' ');
  const qr = screen.locator('[data-test=audience-qr]');
  await qr.waitFor();
  assert.match(await qr.getAttribute('data-text'), /^http:\/\/[^/]+\/html#\/vote$/);

  const phone = await env.browser.newContext({ viewport: phoneViewport, isMobile: true, hasTouch: true });
  const vp = await phone.newPage();
  vp.on('pageerror', (e) => errors.push(e.message));
  await vp.goto(`${env.server.origin}/html#/vote`);
  await waitText(vp, '[data-test=vote-player]', '张三');
  const buttons = vp.locator('[data-test=vote-scores] button');
  assert.equal(await buttons.count(), 10);
  // Thumb-sized, and all of them on the phone's screen without scrolling sideways.
  for (const box of await buttons.evaluateAll((els) => els.map((e) => e.getBoundingClientRect().toJSON()))) {
    assert.ok(box.height >= 48 && box.width >= 48, JSON.stringify(box));
    assert.ok(box.right <= phoneViewport.width, JSON.stringify(box));
  }
  await vp.locator('[data-test=vote-scores] button[data-score="8"]').tap();
  await vp.locator('[data-test=vote-confirm]').tap();
  await waitText(vp, '[data-test=vote-confirmed]', '已投 8 分');
  await vp.screenshot({ path: join(artifactsDir, 'vote-phone.png') });

  await waitText(screen, '[data-test=audience-count]', '1');
  await waitText(screen, '[data-test=audience-average]', '8');
  await screen.screenshot({ path: join(artifactsDir, 'vote-screen.png') });
  await assertLaidOut(screen, ['[data-test=audience]', '[data-test=player-name]', '[data-test=result]', '[data-test=judges]',
    '[data-test=header]'], 'big screen with the audience corner');

  // Q hides the QR code on this screen; the figure stays.
  await screen.keyboard.press('q');
  await qr.waitFor({ state: 'detached' });
  assert.equal(await screen.locator('[data-test=audience-figure]').count(), 1);

  // The phone follows the stage to the next player, whose figure starts again.
  await screen.keyboard.press('ArrowRight');
  await waitText(vp, '[data-test=vote-player]', '李四');
  await waitText(screen, '[data-test=audience-count]', '0');
  assert.equal(await vp.locator('[data-test=vote-confirmed]').count(), 0);
  assert.deepEqual(errors, []);
  await phone.close();
});

test('the organiser switches voting on, prints the vote code and sees each player\'s votes, devices and addresses', async () => {
  const show = await seedShow(env.server, { name: '投票统计' });
  const context = await env.browser.newContext({ viewport: { width: 1280, height: 900 } });
  const page = await context.newPage();
  await page.goto(`${env.server.origin}/html#/manage/activity/${show.acid}/audience`);
  const voting = page.locator('[data-test=audience-vote]');
  await voting.waitFor();
  assert.equal(await voting.isChecked(), false);
  await voting.check();
  await page.waitForFunction(async (acid) => {
    const reply = await fetch(`/api/v1/manage/grade/gradeVote/setting?acid=${acid}`).then((r) => r.json());
    return reply.data?.audience_vote === '1';
  }, show.acid);
  assert.match(await page.locator('[data-test=vote-qr]').getAttribute('data-text'), /^http:\/\/[^/]+\/html#\/vote$/);

  // A phone votes for the player on stage; the counts follow on 刷新.
  const { page: screen } = await openScreen(env.browser, env.server, show);
  await screen.keyboard.press(' ');
  await screen.locator('[data-test=audience-qr]').waitFor();
  const phone = await env.browser.newContext({ viewport: phoneViewport, isMobile: true, hasTouch: true });
  const vp = await phone.newPage();
  await vp.goto(`${env.server.origin}/html#/vote`);
  await waitText(vp, '[data-test=vote-player]', '张三');
  await vp.locator('[data-test=vote-scores] button[data-score="9"]').tap();
  await vp.locator('[data-test=vote-confirm]').tap();
  await waitText(vp, '[data-test=vote-confirmed]', '已投 9 分');

  const [first] = show.rounds[0].players;
  const row = page.locator(`[data-test=vote-counts] tr[data-player="${first.id}"]`);
  // The phone's confirmation comes after the vote is stored: one refresh shows it.
  await Promise.all([page.waitForResponse((r) => r.url().includes('gradeVote/getList')),
    page.getByRole('button', { name: '刷新' }).click()]);
  await row.waitFor();
  // One phone is no burst: the flag's cell stays empty.
  assert.deepEqual((await row.locator('td').allInnerTexts()).slice(1), ['1', '1', '1', '9', '']);
  await page.screenshot({ path: join(artifactsDir, 'vote-manage.png'), fullPage: true });
  // Votes exist now: the switch is locked like the scoring mode.
  const locked = await env.server.api('gradeVote/editSetting', { acid: show.acid, audience_vote: '0' });
  assert.notEqual(locked.code, 0);
  await phone.close();
  await context.close();
});
