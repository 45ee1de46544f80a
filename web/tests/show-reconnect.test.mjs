// A judge's phone loses its line while the show goes on. A score typed meanwhile is never sent by itself:
// after the line is back the page offers it with one tap only while the same player is on stage and scoring
// is open, and otherwise says plainly that it was not sent.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { phoneViewport } from './support/browser.mjs';
import { openScreen, seedShow, useShowServer } from './support/show.mjs';

const env = useShowServer();

// A phone whose live line can be cut and restored: each connection passes through to the real server
// while the line is up, and is refused while it is cut.
async function openFlakyJudge(judge) {
  const context = await env.browser.newContext({ viewport: phoneViewport, isMobile: true, hasTouch: true });
  const line = { cut: false, open: [] };
  await context.routeWebSocket(/\/grade$/, (ws) => {
    if (line.cut) {
      ws.close();
      return;
    }
    const upstream = ws.connectToServer();
    line.open.push({ ws, upstream });
  });
  line.down = async () => {
    line.cut = true;
    for (const { ws, upstream } of line.open.splice(0)) {
      await upstream.close().catch(() => {});
      await ws.close().catch(() => {});
    }
  };
  line.up = () => {
    line.cut = false;
  };
  const page = await context.newPage();
  await page.goto(`${env.server.origin}/html#/judge?judges_id=${judge.id}`);
  await page.waitForSelector('[data-test=scoring-state]');
  return { context, page, line };
}

const badge = (page, status, timeout = 30000) => page.locator(`.live-badge[data-status="${status}"]`).waitFor({ timeout });

test('a score typed while the line is down is offered, refused or reported after reconnection', async () => {
  const show = await seedShow(env.server, {
    judges: ['评委甲'],
    setting: { mode: '0', min_score: '0', max_score: '10', round_num: '2', score_rule: '1', on_update_score: '1' },
  });
  const [judge] = show.judges;
  const [round] = show.rounds;
  const screen = await openScreen(env.browser, env.server, show);
  const sp = screen.page;
  const { page: jp, line, context } = await openFlakyJudge(judge);
  const cell = sp.locator(`[data-judge="${judge.id}"] [data-test=judge-score]`);
  const pending = jp.locator('[data-test=pending]');
  await sp.keyboard.press(' ');
  await jp.locator('[data-test=scoring-state]', { hasText: '评分进行中' }).waitFor();

  // 1. Same player, scoring still open: offered, and sent only on the tap.
  await line.down();
  await badge(jp, 'waiting');
  await jp.fill('#total', '8.5');
  await jp.locator('[data-test=submit]').tap();
  await pending.filter({ hasText: '网络已断开' }).filter({ hasText: '8.50' }).waitFor();
  line.up();
  await badge(jp, 'open');
  await pending.filter({ hasText: '仍在台上' }).waitFor();
  assert.equal(await cell.innerText(), '…');
  assert.equal(await jp.locator('[data-test=receipt]').count(), 0);
  await jp.locator('.send-pending', { hasText: '发送 8.50' }).tap();
  await jp.locator('[data-test=receipt]', { hasText: '已提交 8.50' }).waitFor();
  await cell.filter({ hasText: '8.50' }).waitFor();
  assert.equal(await pending.count(), 0);

  // 2. Scoring closed meanwhile: not sent, said so; offered again once the director reopens scoring.
  await line.down();
  await badge(jp, 'waiting');
  await jp.fill('#total', '7');
  await jp.locator('[data-test=submit]').tap();
  await sp.keyboard.press(' ');
  // The player has scores: for this player scoring has ended.
  await sp.locator('[data-test=scoring-state]', { hasText: '评分已结束' }).waitFor();
  line.up();
  await badge(jp, 'open');
  await pending.filter({ hasText: '没有发送：评分已结束' }).waitFor();
  assert.equal(await cell.innerText(), '8.50');
  await sp.keyboard.press(' ');
  await pending.filter({ hasText: '仍在台上' }).waitFor();
  await jp.locator('.send-pending', { hasText: '发送 7.00' }).tap();
  await cell.filter({ hasText: '7.00' }).waitFor();

  // 3. Another player on stage meanwhile: not sent, said so, and nothing is offered.
  await line.down();
  await badge(jp, 'waiting');
  await jp.fill('#total', '9');
  await jp.locator('[data-test=submit]').tap();
  await sp.keyboard.press('ArrowRight');
  await sp.locator('[data-test=player] [data-column=column_1]', { hasText: round.players[1].name }).waitFor();
  line.up();
  await badge(jp, 'open');
  await jp.locator('[data-test=player] [data-column=column_1]', { hasText: round.players[1].name }).waitFor();
  await pending.filter({ hasText: `给「${round.players[0].name}」的分数 9.00 没有发送：台上已换成其他选手` }).waitFor();
  assert.equal(await jp.locator('.send-pending').count(), 0);
  assert.equal(await cell.innerText(), '…');
  await jp.locator('[data-test=pending] .dismiss').tap();
  assert.equal(await pending.count(), 0);
  // The first player kept the score that was sent, not the one typed offline.
  const logs = await env.server.api('gradeLog/getList', { acid: show.acid, grade_id: round.id, page: 1, limit: 10 });
  assert.deepEqual(
    logs.data.map((l) => l.score),
    ['7'],
  );

  await context.close();
  await screen.context.close();
});
