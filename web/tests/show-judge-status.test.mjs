// Who the show is waiting for: the big screen's strip while scoring is open, the management page's live
// view of every judge and terminal, and both following judges as they join, score and leave.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { test } from 'node:test';
import { artifactsDir } from './support/browser.mjs';
import { assertLaidOut, viewports } from './support/layout.mjs';
import { openScreen, seedShow, useShowServer } from './support/show.mjs';
import { openTerminals } from './support/terminals.mjs';

const env = useShowServer();

const exact = (value) => new RegExp(`^\\s*${value.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}\\s*$`);
const waitText = (page, selector, value, timeout = 15000) =>
  page.locator(selector, { hasText: typeof value === 'string' ? exact(value) : value }).first().waitFor({ timeout });
const strip = '[data-test=judge-strip]';

test('the strip waits for the judges still to score, then says complete; the management page follows every judge', async () => {
  const show = await seedShow(env.server, { name: '评委状态', judges: ['评委甲', '评委乙', '评委丙'] });
  const { acid, judges } = show;
  const [one, two, three] = judges;
  const errors = [];
  const terminals = await openTerminals(env.browser, env.server);
  const { context, page } = await openScreen(env.browser, env.server, show, errors);
  await terminals.signIn(acid, one);
  await terminals.signIn(acid, two);

  // Nothing to wait for before scoring opens.
  assert.equal(await page.locator(strip).count(), 0);
  await page.keyboard.press(' ');
  await waitText(page, strip, '等待：评委甲、评委乙、评委丙（未连接）');

  const manage = await env.browser.newContext({ viewport: viewports.large });
  const mp = await manage.newPage();
  mp.on('pageerror', (e) => errors.push(e.message));
  await mp.goto(`${env.server.origin}/html#/manage/activity/${acid}/status`);
  const row = (judge) => mp.locator(`[data-test=judge-status] tr[data-judge="${judge.id}"]`);
  await waitText(mp, '[data-test=scored-count]', '已评 0/3');
  await waitText(mp, `[data-test=judge-status] tr[data-judge="${one.id}"] [data-test=devices]`, '1 台在线');
  assert.match(await row(three).innerText(), /未连接\s+未登录\s+未评分/);
  assert.match(await mp.locator('[data-test=stage-line]').innerText(), /张三/);

  await terminals.score(acid, one, '90');
  await waitText(page, strip, '等待：评委乙、评委丙（未连接）');
  await waitText(mp, `[data-test=judge-status] tr[data-judge="${one.id}"] [data-test=scored]`, '已评分');
  await waitText(mp, '[data-test=scored-count]', '已评 1/3');

  // The third judge arrives: both views know at once.
  await terminals.signIn(acid, three);
  await waitText(page, strip, '等待：评委乙、评委丙');
  await waitText(mp, `[data-test=judge-status] tr[data-judge="${three.id}"] [data-test=devices]`, '1 台在线');
  assert.match(await row(three).innerText(), /已登录\s+未评分\s+\d{4}-\d\d-\d\d \d\d:\d\d:\d\d/);

  await terminals.score(acid, two, '91');
  await terminals.score(acid, three, '92');
  await waitText(page, strip, '评分完成');
  await waitText(mp, '[data-test=scored-count]', '已评 3/3');

  // A judge whose phone goes away reads as not connected, still signed in.
  await terminals.leave(two);
  await waitText(mp, `[data-test=judge-status] tr[data-judge="${two.id}"] [data-test=devices]`, '未连接');
  assert.match(await row(two).innerText(), /未连接\s+已登录\s+已评分/);

  // The next player: everybody is waited for again (the one away marked so).
  await page.keyboard.press('ArrowRight');
  await waitText(page, '[data-test=player-name]', '李四');
  await waitText(page, strip, '等待：评委甲、评委乙（未连接）、评委丙');
  await waitText(mp, '[data-test=scored-count]', '已评 0/3');

  // S hides the strip and shows it again; the choice outlives a reload.
  await page.keyboard.press('s');
  await page.locator(strip).waitFor({ state: 'detached' });
  await page.reload();
  await waitText(page, '[data-test=scoring-state]', '评分进行中');
  assert.equal(await page.locator(strip).count(), 0);
  await page.keyboard.press('S');
  await waitText(page, strip, /等待：/);

  // Closing scoring takes the strip away.
  await page.keyboard.press(' ');
  await waitText(page, '[data-test=scoring-state]', /评分已结束|评分未开始/);
  assert.equal(await page.locator(strip).count(), 0);
  assert.deepEqual(errors, []);
  await Promise.all([context.close(), manage.close(), terminals.context.close()]);
});

test('the strip and a reveal keep clear of the stage at 1024×768 and 3840×2160', async () => {
  const show = await seedShow(env.server, {
    name: '揭晓布局',
    judges: ['王老师', '李老师', '张老师', '赵老师', '钱老师'],
    setting: { score_rule: '0', round_num: '2' },
  });
  const { acid, judges } = show;
  const terminals = await openTerminals(env.browser, env.server);
  const errors = [];
  const scores = ['80', '90', '95', '85', '88'];
  for (const [name, viewport] of [['small', viewports.small], ['huge', { width: 3840, height: 2160 }]]) {
    const context = await env.browser.newContext({ viewport });
    const page = await context.newPage();
    page.on('pageerror', (e) => errors.push(e.message));
    await page.goto(`${env.server.origin}/html#/screen?acid=${acid}`);
    await page.evaluate((id) => localStorage.setItem('grade.screen.options', JSON.stringify({ [id]: { strip: true, reveal: true } })), acid);
    await page.reload();
    await page.waitForSelector('[data-test=player-name]');
    // The judges sign in once the activity is on a big screen.
    if (name === 'small') for (const judge of judges) await terminals.signIn(acid, judge);
    // The second size scores the second player (a reload shows a closed player's result: no reveal).
    if (name !== 'small') await page.keyboard.press('ArrowRight');
    await waitText(page, '[data-test=player-name]', name === 'small' ? '张三' : '李四');
    await page.keyboard.press(' ');
    await waitText(page, '[data-test=scoring-state]', '评分进行中');
    for (const [i, judge] of judges.slice(0, 3).entries()) await terminals.score(acid, judge, scores[i]);
    await waitText(page, strip, '等待：赵老师、钱老师');
    await page.keyboard.press('h');
    const stage = ['[data-test=header]', strip, '[data-test=player]', '[data-test=result]', '[data-test=judges]'];
    await assertLaidOut(page, stage, `${name} strip`);
    for (let i = 0; i < judges.length; ++i) await assertLaidOut(page, [strip, '[data-test=player]', `.judge >> nth=${i}`], `${name} card ${i}`);
    await page.screenshot({ path: join(artifactsDir, `screen-strip-${name}.png`) });

    for (const [i, judge] of judges.slice(3).entries()) await terminals.score(acid, judge, scores[3 + i]);
    await waitText(page, strip, '评分完成');
    await page.keyboard.press(' ');
    await waitText(page, '[data-test=scoring-state]', '评分已结束');
    // Every score, then the two struck through.
    for (let step = 0; step < judges.length + 1; ++step) await page.keyboard.press('ArrowRight');
    await page.locator('.judge.high').waitFor();
    await assertLaidOut(page, ['[data-test=header]', '[data-test=player]', '[data-test=result]', '[data-test=judges]'], `${name} reveal`);
    for (const mark of ['.judge.high .mark', '.judge.low .mark']) await assertLaidOut(page, ['[data-test=player]', '[data-test=result]', mark], `${name} ${mark}`);
    await page.screenshot({ path: join(artifactsDir, `screen-reveal-${name}.png`) });
    await page.keyboard.press('ArrowRight');
    await waitText(page, '[data-test=total]', '87.67');
    await context.close();
  }
  assert.deepEqual(errors, []);
  await terminals.context.close();
});
