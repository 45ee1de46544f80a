// The event PC dies mid-round and the organiser promotes the standby from its management page: three judge
// phones and the big screen continue there without anyone touching them, a score receipted by the dead PC
// and one typed while it was dead included.
import assert from 'node:assert/strict';
import { after, test } from 'node:test';
import { launchBrowser, phoneViewport } from './support/browser.mjs';
import { GradeServer } from './support/server.mjs';
import { openScreen, seedShow, storedScores } from './support/show.mjs';

const servers = [];
let browser;
after(async () => {
  await browser?.close();
  for (const s of servers) await s.stop();
});

async function until(check, what, ms = 60000) {
  const end = Date.now() + ms;
  for (;;) {
    if (await check().catch(() => false)) return;
    if (Date.now() > end) throw new Error(`timed out: ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

async function openJudge(server, judge, key) {
  const context = await browser.newContext({ viewport: phoneViewport, isMobile: true, hasTouch: true });
  const page = await context.newPage();
  await page.goto(`${server.origin}/html#/judge?judges_id=${judge.id}&key=${encodeURIComponent(key)}`);
  await page.waitForSelector('[data-test=scoring-state]');
  return page;
}

async function score(page, value) {
  await page.fill('#total', value);
  await page.locator('[data-test=submit]').tap();
}

test('judges and the big screen continue on the promoted standby; no acknowledged score is lost', async () => {
  const primary = await GradeServer.start();
  servers.push(primary);
  const show = await seedShow(primary, {
    setting: { mode: '0', min_score: '0', max_score: '10', round_num: '2', score_rule: '1', on_update_score: '1' },
  });
  const [round] = show.rounds;
  const keys = Object.fromEntries((await primary.api('judgeKey/getList', { acid: show.acid })).data.map((k) => [String(k.judges_id), k.key]));
  const standby = await GradeServer.start({ env: { GRADE_FOLLOW: primary.origin } });
  servers.push(standby);
  await until(async () => (await standby.api('standby/status')).data.state === 'following', 'the standby follows');

  browser = await launchBrowser();
  const { page: sp } = await openScreen(browser, primary, show);
  const judges = [];
  for (const judge of show.judges) judges.push(await openJudge(primary, judge, keys[judge.id]));
  await sp.keyboard.press(' ');
  for (const jp of judges) await jp.locator('[data-test=scoring-state]', { hasText: '评分进行中' }).waitFor();
  await score(judges[0], '8.5');
  await score(judges[1], '7');
  await judges[0].locator('[data-test=receipt]', { hasText: '已保存 8.50' }).waitFor();
  await judges[1].locator('[data-test=receipt]', { hasText: '已保存 7.00' }).waitFor();

  primary.process.kill('SIGKILL');
  await primary.exited;
  // Typed while the event PC is dead: it waits on the phone.
  await score(judges[2], '9');
  await judges[2].locator('[data-test=pending]', { hasText: '9.00' }).waitFor();

  const mp = await (await browser.newContext()).newPage();
  await mp.goto(`${standby.origin}/html#/manage/system`);
  await mp.locator('[data-standby-role]', { hasText: '备用机' }).waitFor();
  await mp.click('[data-promote]');
  await mp.click('[data-confirm]');
  await mp.locator('[data-followers], [data-standby-panel] >> text=本机是主机').first().waitFor();

  // The big screen opens the standby's own screen and resumes the round and player it showed.
  await sp.waitForURL((url) => url.port === String(standby.port), { timeout: 60000 });
  await sp.waitForSelector('[data-test=player]');
  const state = sp.locator('[data-test=scoring-state]');
  await state.waitFor();
  if (!(await state.innerText()).includes('评分进行中')) await sp.keyboard.press(' ');
  await judges[2].locator('[data-test=receipt]', { hasText: '已保存 9.00' }).waitFor({ timeout: 60000 });
  await until(async () => {
    const stored = (await storedScores(standby, show, round)).map(Number).sort();
    return JSON.stringify(stored) === JSON.stringify([7, 8.5, 9]);
  }, 'every score on the standby');
  assert.equal(await judges[0].locator('[data-test=refused]').count(), 0);
  assert.equal(await judges[1].locator('[data-test=refused]').count(), 0);
});
