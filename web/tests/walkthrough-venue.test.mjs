// The show pages on other computers of the venue network, as the walk-through met them. This server
// trusts only 127.0.0.9, which the test binds its management calls to (the event PC); Chromium connects
// from 127.0.0.1 and plays the projector PC and the judges' phones. A judge's phone reads the activity's
// look without an organiser session; a renewed link opened in the tab of the old one signs in at once and
// keeps what was typed; after a restart the big screen carries on by itself once its session is valid, and
// the phones follow.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { artifactsDir, phoneViewport, screenViewport } from './support/browser.mjs';
import { useVenueServer } from './support/env.mjs';
import { seedShow } from './support/show.mjs';

const PASSPHRASE = 'venue 5 六号';
const env = useVenueServer({ GRADE_ADMIN_PASSWORD: PASSPHRASE, SESSION_SECRET: 'venue-secret-one-0123456789abcdef' });
let show;

async function ok(route, params) {
  const reply = await env.api(route, params);
  assert.equal(reply.code, 0, `${route}: ${reply.msg}`);
  return reply.data;
}

const keyOf = async (judge) => (await ok('judgeKey/getList', { acid: show.acid })).find((r) => String(r.judges_id) === judge.id).key;
const color = (page, selector, property) => page.locator(selector).first().evaluate((el, p) => getComputedStyle(el)[p], property);

// The activity, with the judges' and the big screen's look as the organiser set it; made once, by the first
// test that asks (after the server has started).
let seeded;
function prepared() {
  seeded ??= (async () => {
    show = await seedShow(env.server, { name: '场馆网络', judges: ['评委甲', '评委乙'], setting: { min_score: '0', max_score: '10', round_num: '1' } });
    for (const [cate, changes] of [['3', { button_color: 'rgb(18, 52, 86)' }], ['1', { total_color: 'rgb(10, 200, 30)' }]]) {
      const record = await ok('gradeSkin/detail', { acid: show.acid, cate });
      const fields = Object.fromEntries(Object.entries(record).filter(([, v]) => v !== null));
      await ok('gradeSkin/edit', { ...fields, ...changes, acid: show.acid, cate, id: String(record.id) });
    }
  })();
  return seeded;
}

// A big screen on the projector PC, signed in once, showing the activity.
async function openSignedInScreen() {
  await prepared();
  const context = await env.browser.newContext({ viewport: screenViewport });
  const signed = await context.request.post(`${env.origin}/api/v1/organiser/signIn`, { form: { password: PASSPHRASE } });
  assert.equal(signed.status(), 200);
  const page = await context.newPage();
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(e.message));
  await page.goto(`${env.origin}/html#/screen?acid=${show.acid}`);
  await page.locator('[data-test=player-name]', { hasText: '张三' }).waitFor();
  return { context, page };
}

async function openPhone(judge, key) {
  const context = await env.browser.newContext({ viewport: phoneViewport, isMobile: true, hasTouch: true });
  const page = await context.newPage();
  await page.goto(`${env.origin}/html#/judge?judges_id=${judge.id}&key=${key}`);
  await page.locator('[data-test=player]').waitFor();
  return { context, page };
}

test('a judge phone reads the look without a session; a renewed link opened in the same tab signs in and keeps the typing', async () => {
  const screen = await openSignedInScreen();
  await screen.page.keyboard.press(' ');
  const judge = show.judges[0];
  const { context, page: jp } = await openPhone(judge, await keyOf(judge));

  // The activity's look arrives, and no error about a missing organiser session.
  await jp.waitForFunction(() => getComputedStyle(document.querySelector('[data-test=submit]')).backgroundColor === 'rgb(18, 52, 86)');
  assert.equal(await jp.getByText('外观读取失败').count(), 0);
  assert.equal(await color(screen.page, '[data-test=total]', 'color'), 'rgb(10, 200, 30)');

  // Typed, not sent; then the organiser renews the key and the phone is told.
  await jp.fill('#total', '7.5');
  await jp.evaluate(() => (window.samePage = true));
  const renewed = await ok('judgeKey/renew', { id: judge.id });
  await jp.locator('[data-test=link-invalid]', { hasText: '此评委链接已失效' }).waitFor();

  // The new link in the same tab: signed in without a reload, the typed score still there.
  await jp.goto(`${env.origin}/html#/judge?judges_id=${judge.id}&key=${renewed.key}`);
  await jp.locator('[data-test=scoring-state]', { hasText: '评分进行中' }).waitFor();
  assert.equal(await jp.evaluate(() => window.samePage), true);
  assert.equal(await jp.inputValue('#total'), '7.5');
  // And after a reload too.
  await jp.reload();
  await jp.locator('[data-test=scoring-state]', { hasText: '评分进行中' }).waitFor();
  assert.equal(await jp.inputValue('#total'), '7.5');
  await jp.locator('[data-test=submit]').tap();
  await jp.locator('[data-test=confirm-submit]').tap();
  await jp.locator('[data-test=receipt]', { hasText: '已保存 7.5' }).waitFor();
  await jp.screenshot({ path: `${artifactsDir}/walkthrough-venue-judge.png` });

  await Promise.all([context.close(), screen.context.close()]);
  assert.deepEqual(screen.page.errors, []);
});

test('after a restart the big screen carries on by itself once its session is valid, and the phones follow', async () => {
  const screen = await openSignedInScreen();
  const sp = screen.page;
  await sp.keyboard.press('ArrowRight');
  await sp.locator('[data-test=player-name]', { hasText: '李四' }).waitFor();
  const judge = show.judges[1];
  const { context, page: jp } = await openPhone(judge, await keyOf(judge));
  await jp.locator('[data-test=player]', { hasText: '李四' }).waitFor();
  await sp.evaluate(() => (window.samePage = true));
  const gate = sp.locator('[data-test=sign-in]');

  // The session outlives the restart: the screen puts back its player without anybody signing in.
  await env.server.restart();
  await sp.locator('[data-banner=offline]').waitFor({ state: 'detached', timeout: 30000 });
  await sp.locator('[data-test=player-name]', { hasText: '李四' }).waitFor({ timeout: 30000 });
  await jp.locator('[data-test=player]', { hasText: '李四' }).waitFor({ timeout: 30000 });
  await jp.locator('[data-test=scoring-state]').waitFor();
  assert.equal(await gate.count(), 0);

  // The step of the walk-through: a restart that loses the session shows the passphrase box, and the
  // phones wait for the big screen.
  env.server.env.SESSION_SECRET = 'venue-secret-two-0123456789abcdef';
  await env.server.restart();
  await gate.waitFor({ timeout: 30000 });
  await jp.locator('[data-test=waiting]', { hasText: '大屏还没有打开活动' }).waitFor({ timeout: 30000 });
  await sp.screenshot({ path: `${artifactsDir}/walkthrough-venue-gate.png` });

  // Signed in elsewhere on that PC (the management tab, say): the box goes by itself, the show carries on
  // without a reload, and the phones follow.
  const signed = await screen.context.request.post(`${env.origin}/api/v1/organiser/signIn`, { form: { password: PASSPHRASE } });
  assert.equal(signed.status(), 200);
  await gate.waitFor({ state: 'detached', timeout: 30000 });
  await sp.locator('[data-test=player-name]', { hasText: '李四' }).waitFor({ timeout: 30000 });
  await jp.locator('[data-test=player]', { hasText: '李四' }).waitFor({ timeout: 30000 });
  assert.equal(await sp.evaluate(() => window.samePage), true);
  await sp.keyboard.press(' ');
  await jp.locator('[data-test=scoring-state]', { hasText: '评分进行中' }).waitFor();
  await sp.screenshot({ path: `${artifactsDir}/walkthrough-venue-resumed.png` });

  await Promise.all([context.close(), screen.context.close()]);
  assert.deepEqual(sp.errors, []);
});
