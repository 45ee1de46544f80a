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
