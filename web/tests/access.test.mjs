// Organiser access in the browser. This server trusts only 127.0.0.9, which the test process binds its own
// requests to (it plays the event PC); Chromium connects from 127.0.0.1 and so plays another computer on
// the venue network. (A page opened at http://127.0.0.2/ would still connect from 127.0.0.1: Linux picks
// 127.0.0.1 as the source address of every loopback connection.)
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { artifactsDir, launchBrowser, phoneViewport, screenViewport } from './support/browser.mjs';
import { GradeServer } from './support/server.mjs';
import { seedShow } from './support/show.mjs';

const PASSPHRASE = 'projector 7 四号';
const TRUSTED = '127.0.0.9';
let server;
let browser;
let origin;
let show;

// A management call from the trusted address.
const trustedApi = (route, params) => server.apiFrom(TRUSTED)(route, params);

async function keys() {
  const reply = await trustedApi('judgeKey/getList', { acid: show.acid });
  assert.equal(reply.code, 0, reply.msg);
  return Object.fromEntries(reply.data.map((r) => [String(r.judges_id), r.key]));
}

before(async () => {
  server = await GradeServer.start({ env: { GRADE_TRUSTED_ADDRESSES: TRUSTED, GRADE_ADMIN_PASSWORD: PASSPHRASE } });
  server.api = trustedApi;
  origin = `http://127.0.0.1:${server.port}`;
  show = await seedShow(server, { name: '门禁测试活动', judges: ['评委甲', '评委乙'] });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

async function signInThroughTheForm(page, passphrase) {
  const form = page.locator('[data-test=sign-in]');
  await form.waitFor();
  await form.locator('input[name=password]').fill(passphrase);
  await form.getByRole('button', { name: '登录' }).click();
}

test('the management page asks for the passphrase, keeps the session and signs out', async () => {
  const context = await browser.newContext({ viewport: { width: 1400, height: 900 } });
  const page = await context.newPage();
  await page.goto(`${origin}/html#/manage`);
  // Refused for want of a session: the form, and no activity leaks into the page behind it.
  await signInThroughTheForm(page, 'not it');
  await page.locator('[data-test=sign-in] [role=alert]', { hasText: '管理员口令不正确' }).waitFor();
  assert.equal(await page.getByText(show.name).count(), 0);

  await signInThroughTheForm(page, PASSPHRASE);
  await page.getByText(show.name).first().waitFor();
  assert.equal(await page.locator('[data-test=sign-in]').count(), 0);
  // The session is an HTTP-only cookie: the page's script never sees it.
  assert.equal(await page.evaluate(() => document.cookie), '');

  // The judges' links and QR codes carry each judge's key.
  const k = await keys();
  await page.goto(`${origin}/html#/manage/activity/${show.acid}/judges`);
  const first = page.locator('table.judges tbody tr').first();
  await first.locator('.qr-thumb img').waitFor();
  const href = await first.locator('[data-judge-link]').getAttribute('href');
  assert.match(href, new RegExp(`/html#/judge\\?judges_id=${show.judges[0].id}&key=${k[show.judges[0].id]}$`));
  await page.screenshot({ path: `${artifactsDir}/access-manage-signed-in.png` });

  // A new key from the judges list: the link and its QR code change to it, the old key is gone.
  await first.locator('[data-renew-key]').click();
  await page.locator('[data-confirm]').click();
  await page.locator('.toast', { hasText: '密钥已换新' }).waitFor();
  const renewed = (await keys())[show.judges[0].id];
  assert.notEqual(renewed, k[show.judges[0].id]);
  await first.locator(`[data-judge-link][href$="key=${renewed}"]`).waitFor();

  // Signing out ends the session: the next request needs the passphrase again.
  await page.locator('[data-test=sign-out]').click();
  await page.locator('[data-test=sign-in]').waitFor();
  const status = await (await page.request.get(`${origin}/api/v1/organiser/status`)).json();
  assert.deepEqual(status.data, { open: false, trusted: false, organiser: false });
  await context.close();
});

test('a big screen on another computer signs in once and drives the show', async () => {
  const context = await browser.newContext({ viewport: screenViewport });
  const page = await context.newPage();
  await page.goto(`${origin}/html#/screen`);
  await signInThroughTheForm(page, PASSPHRASE);
  await page.click(`button.activity[data-acid="${show.acid}"]`);
  await page.waitForSelector('[data-test=player]');
  await page.locator('[data-test=toggle-scoring]').click();
  await page.locator('[data-test=scoring-state][data-pause="1"]').waitFor();
  // A reload keeps the session: no second sign-in.
  await page.reload();
  await page.waitForSelector('[data-test=player]');
  assert.equal(await page.locator('[data-test=sign-in]').count(), 0);
  await context.close();
});

test('a judge link signs the phone in with its key; a renewed or keyless link says it is no longer valid', async () => {
  const screen = await browser.newContext({ viewport: screenViewport });
  await screen.request.post(`${origin}/api/v1/organiser/signIn`, { form: { password: PASSPHRASE } });
  const sp = await screen.newPage();
  await sp.goto(`${origin}/html#/screen?acid=${show.acid}`);
  await sp.waitForSelector('[data-test=player]');

  const judge = show.judges[1];
  const before = (await keys())[judge.id];
  const phone = await browser.newContext({ viewport: phoneViewport, isMobile: true, hasTouch: true });
  const jp = await phone.newPage();
  await jp.goto(`${origin}/html#/judge?judges_id=${judge.id}&key=${before}`);
  await jp.locator('[data-test=judge-name]', { hasText: judge.name }).waitFor();
  await jp.waitForSelector('[data-test=scoring-state]');

  // The organiser renews the key: the phone holding the old one is told at once, in plain words.
  const renewed = await trustedApi('judgeKey/renew', { id: judge.id });
  assert.equal(renewed.code, 0, renewed.msg);
  const invalid = jp.locator('[data-test=link-invalid]');
  await invalid.waitFor();
  assert.match(await invalid.innerText(), /此评委链接已失效/);
  // A reload with the old link stays refused.
  await jp.reload();
  await invalid.waitFor();
  await jp.screenshot({ path: `${artifactsDir}/access-judge-link-invalid.png` });

  // The new link works on the same phone.
  await jp.goto(`${origin}/html#/judge?judges_id=${judge.id}&key=${renewed.data.key}`);
  await jp.reload();
  await jp.locator('[data-test=judge-name]', { hasText: judge.name }).waitFor();
  await jp.waitForSelector('[data-test=scoring-state]');

  // A phone without a key (an old link, or a judge picked from the list) cannot act as a judge.
  const bare = await browser.newContext({ viewport: phoneViewport, isMobile: true, hasTouch: true });
  const bp = await bare.newPage();
  await bp.goto(`${origin}/html#/judge?judges_id=${show.judges[0].id}`);
  await bp.locator('[data-test=link-invalid]', { hasText: '缺少密钥' }).waitFor();
  await Promise.all([screen.close(), phone.close(), bare.close()]);
});
