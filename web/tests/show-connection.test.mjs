// The live-connection module in a real browser against the real server, with short timers: keep-alive,
// answers by route, reconnection after a restart and after a line that went silent.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';
import { launchBrowser } from './support/browser.mjs';
import { GradeServer } from './support/server.mjs';

const here = dirname(fileURLToPath(import.meta.url));
// The module as the pages use it; only Vue's reactive() is left out, which adds nothing here.
const source = readFileSync(join(here, '../src/live/connection.js'), 'utf8').replace(
  /^import \{ reactive \} from 'vue';$/m,
  'const reactive = (o) => o;',
);

let server;
let browser;
let page;
before(async () => {
  server = await GradeServer.start();
  browser = await launchBrowser();
  page = await browser.newPage();
  await page.goto(`${server.origin}/favicon.ico`);
  await page.addScriptTag({ type: 'module', content: `${source}\nwindow.LiveConnection = LiveConnection;` });
  await page.waitForFunction(() => window.LiveConnection);
});
after(async () => {
  await browser?.close();
  await server?.stop();
});

const PING_MS = 200;

// A connection in the page, with a log of its opens; returns its state as seen now.
async function open(name) {
  await page.evaluate(
    ({ name, url, pingMs }) => {
      const conn = new window.LiveConnection({ url, pingMs, backoffMs: [100, 200, 400], connectTimeoutMs: 1000 });
      conn.opensSeen = [];
      conn.onOpen((info) => conn.opensSeen.push(info.reconnected));
      window[name] = conn;
      conn.start();
    },
    { name, url: `ws://${server.host}:${server.port}/grade`, pingMs: PING_MS },
  );
  await page.waitForFunction((name) => window[name].state.status === 'open', name, { timeout: 10000 });
}

const state = (name) => page.evaluate((name) => ({ ...window[name].state, opensSeen: window[name].opensSeen }), name);

test('keep-alive pongs count as life, and requests are answered by route', async () => {
  await open('a');
  const first = await state('a');
  await page.waitForTimeout(PING_MS * 4);
  const later = await state('a');
  assert.equal(later.status, 'open');
  assert.equal(later.opens, 1);
  assert.ok(later.lastMessageAt > first.lastMessageAt, 'pongs arrived');

  const answer = await page.evaluate(() => window.a.request('GradeH5', 'getActive'));
  assert.deepEqual(answer, { code: 0, count: 0, msg: 'success', data: null, route: { class: 'GradeH5', type: 'getActive' } });
  const refused = await page.evaluate(() => window.a.request('GradeH5', 'getJudges'));
  assert.deepEqual([refused.code, refused.msg], [-5, 'acid不能为空']);
  // A route the server does not serve gets no answer: the request gives up instead of hanging.
  const silent = await page.evaluate(() =>
    window.a.request('GradeH5', 'nothing', {}, { timeoutMs: 300 }).then(
      () => 'answered',
      (e) => e.message,
    ),
  );
  assert.equal(silent, '服务器没有回答');
  await page.evaluate(() => window.a.stop());
});

test('after a hard restart the connection comes back by itself and says it reconnected', async () => {
  await open('b');
  await server.restart();
  await page.waitForFunction(() => window.b.state.opens === 2, null, { timeout: 15000 });
  const after = await state('b');
  assert.deepEqual(after.opensSeen, [false, true]);
  assert.equal(after.attempts, 0);
  assert.equal(after.status, 'open');
  // Nothing sent while down is kept for later.
  const sentWhileDown = await page.evaluate(() => {
    window.b.drop();
    return window.b.send('GradeH5', 'getActive');
  });
  assert.equal(sentWhileDown, false);
  await page.waitForFunction(() => window.b.state.opens === 3, null, { timeout: 10000 });
  await page.evaluate(() => window.b.stop());
});

test('a line that goes silent is dropped and redialled until the server answers again', async () => {
  await open('c');
  server.process.kill('SIGSTOP');
  try {
    // No pong for two rounds: dropped; the handshakes that follow time out and are retried.
    await page.waitForFunction(() => window.c.state.attempts >= 2, null, { timeout: 15000 });
    assert.notEqual((await state('c')).status, 'open');
  } finally {
    server.process.kill('SIGCONT');
  }
  await page.waitForFunction(() => window.c.state.status === 'open', null, { timeout: 15000 });
  assert.deepEqual((await state('c')).opensSeen, [false, true]);
  await page.evaluate(() => window.c.stop());
});
