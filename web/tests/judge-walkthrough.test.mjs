// The judge's phone: a header that holds together when the line drops, a final score confirmed before it
// goes and visibly locked after, and a ranking tab that reads well in daylight.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { test } from 'node:test';
import { artifactsDir } from './support/browser.mjs';
import { assertLaidOut, assertLegible, legibility, viewports } from './support/layout.mjs';
import { openJudge, openScreen, seedShow, useShowServer } from './support/show.mjs';

const env = useShowServer();

const exact = (value) => new RegExp(`^\\s*${value.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}\\s*$`);
const waitText = (page, selector, value, timeout = 15000) =>
  page.locator(selector, { hasText: typeof value === 'string' ? exact(value) : value }).first().waitFor({ timeout });

test('a final score is confirmed before it goes and the form looks locked after; the ranking tab is legible', async () => {
  const show = await seedShow(env.server, {
    name: '评委确认',
    judges: ['王老师', '李老师', '张老师'],
    setting: { on_update_score: '0', score_rule: '0', round_num: '2', min_score: '0', max_score: '100' },
  });
  const errors = [];
  const screen = await openScreen(env.browser, env.server, show, errors);
  await screen.page.keyboard.press(' ');
  const { context, page } = await openJudge(env.browser, env.server, show.judges[0], errors);
  await waitText(page, '[data-test=scoring-state]', '评分进行中');

  // Submit asks first, because the score cannot be changed afterwards; "再看看" sends nothing.
  // The submit button reads against its colour (the stock orange is darkened as far as needed).
  await assertLegible(page, '[data-test=submit]', 'submit button');
  await page.fill('#total', '88.5');
  await page.locator('[data-test=submit]').tap();
  await page.locator('[data-test=confirm]', { hasText: '不能修改' }).waitFor();
  assert.match(await page.locator('[data-test=confirm]').innerText(), /88\.50/);
  await page.locator('[data-test=confirm] .cancel').tap();
  await page.locator('[data-test=confirm]').waitFor({ state: 'detached' });
  assert.equal(await page.locator('[data-test=receipt]').count(), 0);
  await page.locator('[data-test=submit]').tap();
  await page.locator('[data-test=confirm-submit]').tap();
  await waitText(page, '[data-test=receipt]', '已保存 88.50（不可修改）');
  await waitText(screen.page, `[data-judge="${show.judges[0].id}"] [data-test=judge-score]`, '88.50');

  // Locked: the inputs are disabled and look it, the disabled button still reads.
  assert.equal(await page.locator('#total').isDisabled(), true);
  assert.equal(await page.locator('.score-form.locked').count(), 1);
  assert.equal(await page.locator('#total').evaluate((el) => getComputedStyle(el).borderStyle), 'dashed');
  await assertLegible(page, '[data-test=submit]', 'disabled submit');
  await assertLegible(page, '[data-test=scoring-state], [data-test=receipt], .tips, .player-title, .player-content', 'scoring tab');
  await page.screenshot({ path: join(artifactsDir, 'judge-locked.png'), fullPage: true });

  // The ranking tab: at least 16 px, AA contrast, scores not in alarm red. Under the trimmed rule one score
  // is no result yet, and a player nobody scored reads as such, never as 0.00.
  await page.click('.tabs button:has-text("排名")');
  await page.locator('[data-test=rank] tbody tr').nth(2).waitFor();
  await waitText(page, '[data-test=rank] tbody tr:first-child .rank-score', '还需 2 个评分');
  await waitText(page, '[data-test=rank] tbody tr:nth-child(2) .rank-score', '未评分');
  const cells = await assertLegible(page, '[data-test=rank] th, [data-test=rank] td', 'ranking tab');
  for (const c of await legibility(page, '[data-test=rank] .rank-score')) {
    const [r, g, b] = c.color.match(/\d+/g).map(Number);
    assert.ok(!(r > 150 && g < 110 && b < 110), `score "${c.text}" is not red: ${c.color}`);
  }
  assert.ok(cells.length >= 6);
  await page.screenshot({ path: join(artifactsDir, 'judge-rank-legible.png'), fullPage: true });

  await context.close();
  await screen.context.close();
  assert.deepEqual(errors, []);
});

test('the header keeps activity, judge and connection apart at phone widths while disconnected', async () => {
  const show = await seedShow(env.server, { name: '二〇二六年全市中小学生校园歌手大赛（决赛）', judges: ['王老师（音乐学院）'] });
  const screen = await openScreen(env.browser, env.server, show);
  const phones = [];
  for (const viewport of [{ width: 390, height: 844 }, viewports.phone]) {
    const context = await env.browser.newContext({ viewport, isMobile: true, hasTouch: true });
    const page = await context.newPage();
    await page.goto(`${env.server.origin}/html#/judge?judges_id=${show.judges[0].id}`);
    await page.waitForSelector('[data-test=judge-name]');
    phones.push({ context, page, viewport });
  }
  env.server.process.kill('SIGKILL');
  await env.server.exited;
  const parts = ['[data-test=activity-name]', '[data-test=judge-name]', '.live-badge', '.bar-button >> nth=0', '.bar-button >> nth=1'];
  for (const { page, viewport } of phones) {
    await page.locator('.live-badge[data-status=waiting]').waitFor({ timeout: 15000 });
    await assertLaidOut(page, parts, `${viewport.width} px`);
    // One line each: the judge's name is not stacked a character per line, the buttons do not wrap.
    for (const selector of ['[data-test=judge-name]', '[data-test=activity-name]', '.bar-button >> nth=0', '.bar-button >> nth=1']) {
      const lines = await page.locator(selector).first().evaluate((el) => {
        const style = getComputedStyle(el);
        const line = parseFloat(style.lineHeight) || parseFloat(style.fontSize) * 1.5;
        return (el.getBoundingClientRect().height - parseFloat(style.paddingTop) - parseFloat(style.paddingBottom)) / line;
      });
      assert.ok(lines < 1.6, `${viewport.width} px: ${selector} on one line (${lines.toFixed(2)} lines)`);
    }
    await assertLegible(page, '[data-test=judge-name], [data-test=activity-name], .live-badge', `${viewport.width} px header`);
    await page.screenshot({ path: join(artifactsDir, `judge-header-offline-${viewport.width}.png`) });
  }
  await env.server.launch();
  for (const { page } of phones) await page.locator('.live-badge[data-status=open]').waitFor({ timeout: 30000 });
  for (const { context } of phones) await context.close();
  await screen.context.close();
});
