// The audience's results page and the video overlay follow the show by themselves and show only what the
// big screen has shown: a total still hidden by the step-by-step reveal is on neither, and the public
// results carry nothing of the judges.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { join } from 'node:path';
import { artifactsDir } from './support/browser.mjs';
import { assertLaidOut } from './support/layout.mjs';
import { commandAnswers, openScreen, seedShow, useShowServer } from './support/show.mjs';
import { openTerminals } from './support/terminals.mjs';

const env = useShowServer();

test('the results page and the overlay never show a total the reveal still hides, and follow it once shown', async () => {
  const show = await seedShow(env.server, {
    name: '现场成绩',
    judges: ['评委甲', '评委乙'],
    setting: { score_rule: '1', round_num: '1' },
  });
  const { acid, judges } = show;
  const errors = [];
  const { context, page } = await openScreen(env.browser, env.server, show, errors);
  const terminals = await openTerminals(env.browser, env.server);
  for (const judge of judges) await terminals.signIn(acid, judge);

  // The big screen offers the results page's QR code.
  await page.keyboard.press('l');
  const link = await page.locator('[data-test=results-qr] figure').getAttribute('data-text');
  assert.match(link, new RegExp(`/html#/results\\?acid=${acid}$`));
  await page.keyboard.press('l');
  await page.locator('[data-test=results-qr]').waitFor({ state: 'detached' });

  const phone = await env.browser.newContext({ viewport: { width: 390, height: 844 }, isMobile: true });
  const pp = await phone.newPage();
  pp.on('pageerror', (e) => errors.push(e.message));
  await pp.goto(`${env.server.origin}/html#/results?${link.split('?')[1]}`);
  const overlayContext = await env.browser.newContext({ viewport: { width: 1920, height: 1080 } });
  const op = await overlayContext.newPage();
  op.on('pageerror', (e) => errors.push(e.message));
  await op.goto(`${env.server.origin}/html#/overlay?acid=${acid}`);
  await pp.locator('[data-test=results-row]').nth(2).waitFor();
  assert.deepEqual(await pp.locator('[data-test=results-total]').allInnerTexts(), ['未评分', '未评分', '未评分']);
  // The overlay names the player on stage, as the big screen does.
  await op.locator('[data-test=overlay-name]', { hasText: '张三' }).waitFor();
  assert.equal(await op.locator('[data-test=overlay-item]').innerText(), '青花瓷');
  assert.equal(await page.locator('[data-test=player-name]').innerText(), '张三');

  // The step-by-step reveal: while scoring is open and until its last step, the total is nowhere public.
  await page.mouse.move(20, 20);
  await page.locator('[data-test=option-reveal]').click();
  await page.keyboard.press(' ');
  await page.locator('[data-test=scoring-state]', { hasText: '评分进行中' }).waitFor();
  await pp.locator('[data-test=results-hidden]', { hasText: '还有 1 位' }).waitFor();
  await terminals.score(acid, judges[0], '90');
  await terminals.score(acid, judges[1], '95');
  await page.keyboard.press(' ');
  await page.locator('[data-test=scoring-state]', { hasText: '评分已结束' }).waitFor();
  await page.keyboard.press('ArrowRight');
  await page.locator('.judge >> nth=0 >> [data-test=judge-score]', { hasText: '90.0' }).waitFor();
  await page.keyboard.press('ArrowRight');
  await page.locator('.judge >> nth=1 >> [data-test=judge-score]', { hasText: '95.0' }).waitFor();
  assert.equal(await page.locator('[data-test=total]').innerText(), '待揭晓');
  // The phones and the overlay have heard every step so far, and still show no total.
  const [answer] = await commandAnswers(env.browser, env.server, ['GradeAudience', 'results'], [{ acid }]);
  const hiddenNow = JSON.stringify(answer);
  assert.ok(!hiddenNow.includes('92.5'), hiddenNow);
  assert.equal(answer.data.hidden, 1);
  assert.ok(!/评委|judge/.test(hiddenNow), 'no judge in the public results');
  assert.equal(await pp.locator('[data-test=results-hidden]').innerText(), '还有 1 位选手的成绩待揭晓');
  assert.equal(await op.locator('[data-test=overlay-total]').count(), 0);

  // The last step shows the total on the big screen, then on the phone and the overlay.
  await page.keyboard.press(' ');
  await page.locator('[data-test=total]', { hasText: '92.5' }).waitFor();
  await pp.locator('[data-test=results-row][data-player] [data-test=results-total]', { hasText: '92.5' }).waitFor();
  await op.locator('[data-test=overlay-total]', { hasText: '92.5' }).waitFor();
  assert.equal(await pp.locator('[data-test=results-hidden]').count(), 0);
  // T hides the overlay's total and shows it again.
  await op.keyboard.press('t');
  await op.locator('[data-test=overlay-total]').waitFor({ state: 'detached' });
  await op.keyboard.press('t');
  await op.locator('[data-test=overlay-total]').waitFor();

  // The next player on stage: the overlay follows the big screen.
  await page.keyboard.press('ArrowRight');
  await page.locator('[data-test=player-name]', { hasText: '李四' }).waitFor();
  await op.locator('[data-test=overlay-name]', { hasText: '李四' }).waitFor();
  assert.equal(await op.locator('[data-test=overlay-total]').count(), 0);

  // The overlay's page is transparent all the way down, for a video mixer's browser source.
  const backgrounds = await op.evaluate(() =>
    [document.documentElement, document.body, document.getElementById('app'), document.querySelector('[data-test=overlay]')]
      .map((el) => getComputedStyle(el).backgroundColor + getComputedStyle(el).backgroundImage));
  assert.deepEqual(backgrounds, Array(4).fill('rgba(0, 0, 0, 0)none'));
  for (const size of [{ width: 1920, height: 1080 }, { width: 1280, height: 720 }]) {
    await op.setViewportSize(size);
    await assertLaidOut(op, ['[data-test=lower-third]'], `overlay ${size.width}x${size.height}`);
    await op.screenshot({ path: join(artifactsDir, `overlay-${size.width}x${size.height}.png`), omitBackground: true });
  }
  await assertLaidOut(pp, ['[data-test=results-round]', '[data-test=results-row] >> nth=0', '[data-test=results-row] >> nth=2'], 'results 390x844');
  await pp.screenshot({ path: join(artifactsDir, 'results-phone.png'), fullPage: true });
  // The big screen with the results' QR code, at the projector sizes.
  await page.keyboard.press('l');
  for (const size of [{ width: 1280, height: 720 }, { width: 1920, height: 1080 }]) {
    await page.setViewportSize(size);
    await page.keyboard.press('h');
    await assertLaidOut(page, ['[data-test=results-qr] figure'], `results QR ${size.width}x${size.height}`);
    await page.screenshot({ path: join(artifactsDir, `results-qr-${size.width}x${size.height}.png`) });
  }
  assert.deepEqual(errors, []);
  await Promise.all([context.close(), terminals.context.close(), phone.close(), overlayContext.close()]);
});

test('the public results refuse an activity that does not exist', async () => {
  const [answer] = await commandAnswers(env.browser, env.server, ['GradeAudience', 'results'], [{ acid: '999999' }]);
  assert.deepEqual([answer.code, answer.msg], [-1, '活动不存在']);
});
