// The activity's look on the show pages: appearance records, custom style sheets and the terminal
// switches, and the refresh notices that make open pages re-read them.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { phoneViewport } from './support/browser.mjs';
import { openScreen, seedShow, useShowServer } from './support/show.mjs';

const env = useShowServer();

async function ok(route, params) {
  const reply = await env.server.api(route, params);
  assert.equal(reply.code, 0, `${route}: ${reply.msg}`);
  return reply.data;
}

// An appearance record changed in one column: gradeSkin/edit wants the whole field list back.
async function editSkin(acid, cate, changes) {
  const record = await ok('gradeSkin/detail', { acid, cate });
  const fields = Object.fromEntries(Object.entries(record).filter(([, v]) => v !== null));
  await ok('gradeSkin/edit', { ...fields, ...changes, acid, cate, id: String(record.id) });
}

const style = (page, selector, property) =>
  page.locator(selector).first().evaluate((el, p) => getComputedStyle(el)[p], property);

async function until(fn, expected, what) {
  let last;
  for (let i = 0; i < 100; ++i) {
    last = await fn();
    if (last === expected) return;
    await new Promise((r) => setTimeout(r, 100));
  }
  assert.equal(last, expected, what);
}

test('appearance, custom style sheets and terminal switches are applied, and refresh notices re-read them', async () => {
  const show = await seedShow(env.server, { setting: { mode: '0', min_score: '0', max_score: '10', round_num: '1' } });
  const { acid } = show;
  await ok('gradeSetting/editDiyCss', {
    acid,
    pc: '.total { outline: 5px solid rgb(1, 2, 3); }',
    h5: '.submit { outline: 4px solid rgb(4, 5, 6); }',
  });
  await editSkin(acid, '1', { total_color: 'rgb(10, 200, 30)', judges_name_size: '31' });
  await editSkin(acid, '3', { button_color: 'rgb(18, 52, 86)' });
  const client = await ok('clientSetting/detail', {});
  const switches = Object.fromEntries(Object.entries(client).filter(([k]) => /_on$|_color$/.test(k)));
  await ok('clientSetting/edit', { ...switches, id: String(client.id), netstatus_on: '0', backbutton_on: '0', backbutton_color: '#fff', refreshbutton_color: 'rgb(200, 0, 0)' });

  const screen = await openScreen(env.browser, env.server, show);
  const sp = screen.page;
  await until(() => style(sp, '[data-test=total]', 'color'), 'rgb(10, 200, 30)', 'total colour');
  assert.equal(await style(sp, '.judges-name', 'fontSize'), '31px');
  assert.equal(await style(sp, '[data-test=total]', 'outlineColor'), 'rgb(1, 2, 3)');

  // A phone without a QR link picks its judge from the live activity's list.
  const context = await env.browser.newContext({ viewport: phoneViewport, isMobile: true, hasTouch: true });
  const jp = await context.newPage();
  await jp.goto(`${env.server.origin}/html#/judge`);
  await jp.locator('.judge-choice', { hasText: show.judges[1].name }).tap();
  await jp.locator('[data-test=judge-name]', { hasText: show.judges[1].name }).waitFor();
  assert.match(jp.url(), new RegExp(`judges_id=${show.judges[1].id}$`));
  await until(() => style(jp, '[data-test=submit]', 'backgroundColor'), 'rgb(18, 52, 86)', 'button colour');
  assert.equal(await style(jp, '[data-test=submit]', 'outlineColor'), 'rgb(4, 5, 6)');
  // Switches: no network status, no back button, a red refresh button.
  assert.equal(await jp.locator('.live-badge').count(), 0);
  assert.equal(await jp.locator('.bar-button', { hasText: '返回' }).count(), 0);
  assert.equal(await style(jp, '.bar-button', 'color'), 'rgb(200, 0, 0)');

  // A settings edit reaches both pages: the rule on the big screen, the symbol after the judge's total.
  await ok('gradeSetting/edit', {
    acid,
    symbol: '分',
    score_rule: '1',
    round_num: '1',
    on_auto_score: '0',
    mode: '0',
    max_score: '10',
    min_score: '0',
    on_update_score: '0',
    on_auto_grade: '0',
  });
  await sp.locator('.rule', { hasText: '取平均分' }).waitFor();
  // Nobody has scored: the total says so rather than showing 0.0分.
  await sp.locator('[data-test=total]', { hasText: '未评分' }).waitFor();
  await jp.locator('.total-field .symbol', { hasText: '分' }).waitFor();
  // A player edit reaches the big screen: the photo appears.
  const [round] = show.rounds;
  const [first] = round.players;
  await ok('gradePlayer/edit', {
    acid, id: first.id, grade_id: round.id, sort: '1', img: 'upload/photo.png', column_1: first.name, column_2: '青花瓷',
  });
  await sp.locator('[data-test=player] .photo img[src="/upload/photo.png"]').waitFor();
  await jp.locator('[data-test=player] img.photo[src="/upload/photo.png"]').waitFor();
  // An edit of the judge page's look reaches the phones.
  await editSkin(acid, '3', { button_color: 'rgb(101, 67, 33)' });
  await until(() => style(jp, '[data-test=submit]', 'backgroundColor'), 'rgb(101, 67, 33)', 'button colour after the notice');

  await context.close();
  await screen.context.close();
});

test('a big screen opened at the loopback address shows no judge codes; the judges sheet beside the activity uses the network address', async () => {
  const show = await seedShow(env.server, { name: '二维码活动' });
  const context = await env.browser.newContext();
  const page = await context.newPage();
  await page.goto(`http://127.0.0.1:${env.server.port}/html#/screen?acid=${show.acid}`);
  await page.waitForSelector('[data-test=player]');
  const data = await page.evaluate(() => window.GRADE_PAGE_DATA);
  const origin = `http://${data.addresses[0] || '127.0.0.1'}:${env.server.port}`;
  // Anyone in the hall could sign in as any judge from a code on the projector: there is none, Q included.
  assert.equal(await page.locator('.qr').count(), 0);
  await page.keyboard.press('q');
  assert.equal(await page.locator('.qr').count(), 0);
  assert.doesNotMatch(await page.locator('main').innerText(), /#\/judge/);
  // The per-judge codes are on the management page, each opening the judge page signed in.
  await page.goto(`http://127.0.0.1:${env.server.port}/html#/manage/activity/${show.acid}`);
  await page.locator('[data-judge-sheet]').click();
  await page.locator('.print-sheet .qr-card').nth(show.judges.length - 1).waitFor();
  const links = await page.locator('.print-sheet .qr-card .mono').allInnerTexts();
  const keys = (await env.server.api('judgeKey/getList', { acid: show.acid })).data;
  const keyOf = (id) => keys.find((k) => String(k.judges_id) === id).key;
  assert.deepEqual(links, show.judges.map((j) => `${origin}/html#/judge?judges_id=${j.id}&key=${keyOf(j.id)}`));
  await context.close();
});
