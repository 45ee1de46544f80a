// A judge who may change a submitted score (on_update_score "1") changes it again and again while scoring
// is open; the big screen follows every change. The time from the tap on submit to the score on the big
// screen is printed (p50 over 20 scores), never asserted.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { openJudge, openScreen, seedShow, useShowServer } from './support/show.mjs';

const env = useShowServer();

const SCORES = 20;

test('a judge changes a submitted score while scoring is open and the big screen follows each change', async () => {
  const show = await seedShow(env.server, {
    judges: ['评委甲'],
    setting: { mode: '0', min_score: '60', max_score: '100', round_num: '2', symbol: '分', on_update_score: '1', score_rule: '2' },
  });
  const [judge] = show.judges;
  const errors = [];
  const screen = await openScreen(env.browser, env.server, show, errors);
  const phone = await openJudge(env.browser, env.server, judge, errors);
  const sp = screen.page;
  const jp = phone.page;
  await sp.keyboard.press(' ');
  await jp.locator('[data-test=scoring-state]', { hasText: '评分进行中' }).waitFor();

  // Refused on the phone before sending: out of range, too many decimals, not a number.
  for (const [typed, refusal] of [
    ['59.99', '分数须在 60 到 100 之间'],
    ['100.5', '分数须在 60 到 100 之间'],
    ['85.555', '最多 2 位小数'],
    ['八十', '请输入数字'],
    ['', '请输入分数'],
  ]) {
    await jp.fill('#total', typed);
    await jp.locator('[data-test=submit]').tap();
    assert.equal(await jp.locator('[data-test=form-error]').innerText(), refusal, `typed ${JSON.stringify(typed)}`);
  }
  assert.equal(await sp.locator(`[data-judge="${judge.id}"] [data-test=judge-score]`).innerText(), '…');

  await jp.evaluate(() => {
    document.addEventListener('click', (e) => {
      if (e.target.closest('[data-test=submit]')) window.tapAt = Date.now();
    }, true);
  });
  const delays = [];
  for (let i = 0; i < SCORES; ++i) {
    const score = (70 + i * 1.25).toFixed(2);
    const shown = `${score}分`;
    await sp.evaluate(
      ({ id, shown }) => {
        window.seenAt = 0;
        const cell = () => document.querySelector(`[data-judge="${id}"] [data-test=judge-score]`);
        const observer = new MutationObserver(() => {
          if (cell()?.textContent.trim() === shown) {
            window.seenAt = Date.now();
            observer.disconnect();
          }
        });
        observer.observe(document.querySelector('[data-test=judges]'), { subtree: true, childList: true, characterData: true });
      },
      { id: judge.id, shown },
    );
    await jp.fill('#total', score);
    await jp.locator('[data-test=submit]').tap();
    await sp.waitForFunction(() => window.seenAt > 0, null, { timeout: 10000 });
    await jp.locator('[data-test=receipt]', { hasText: `已保存 ${shown}` }).waitFor();
    const tapAt = await jp.evaluate(() => window.tapAt);
    const seenAt = await sp.evaluate(() => window.seenAt);
    delays.push(seenAt - tapAt);
    // Sum rule with one judge: the total is the score itself.
    await sp.locator('[data-test=total]', { hasText: shown }).waitFor();
  }
  delays.sort((a, b) => a - b);
  const p50 = delays[Math.floor((delays.length - 1) / 2)];
  console.log(`tap on submit -> score on the big screen: p50 ${p50} ms over ${delays.length} scores (min ${delays[0]}, max ${delays.at(-1)})`);

  // The organiser corrects the score, then deletes it: both pages follow the refresh notices.
  const logs = await env.server.api('gradeLog/getList', { acid: show.acid, page: 1, limit: 10 });
  const [log] = logs.data;
  assert.equal((await env.server.api('gradeLog/edit', { acid: show.acid, id: String(log.id), score: '66.5' })).code, 0);
  await jp.locator('[data-test=receipt]', { hasText: '已保存 66.50分' }).waitFor();
  await sp.locator(`[data-judge="${judge.id}"] [data-test=judge-score]`, { hasText: '66.50分' }).waitFor();
  assert.equal(await jp.inputValue('#total'), '66.5');
  assert.equal((await env.server.api('gradeLog/del', { acid: show.acid, id: String(log.id) })).code, 0);
  await jp.locator('[data-test=receipt]').waitFor({ state: 'detached' });
  await sp.locator(`[data-judge="${judge.id}"] [data-test=judge-score]`, { hasText: '…' }).waitFor();
  assert.equal(await jp.locator('[data-test=submit]').innerText(), '提交');

  await phone.context.close();
  await screen.context.close();
  assert.deepEqual(errors, []);
});
