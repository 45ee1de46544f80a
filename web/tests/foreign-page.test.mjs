// A page of another site, opened in the browser of the event PC itself (a link in a mail), tries what the
// organiser can do: its requests leave from the trusted address, but the browser says where they come
// from, and the server treats them as another computer's. The page is served by a small server on
// 127.0.0.2 and aims at the server on 127.0.0.1, where the management page keeps working.
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { after, before, test } from 'node:test';
import { artifactsDir, launchBrowser } from './support/browser.mjs';
import { GradeServer } from './support/server.mjs';
import { seedScores } from './support/scores.mjs';
import { seedShow, storedScores } from './support/show.mjs';

const INTRUDER = '闯入者';
let server;
let browser;
let show;
let attacker;
let target;

// Everything the page tries, each step noted in window.outcome; window.done once all have answered.
function attackPage(show) {
  const round = show.rounds[0];
  const manage = (route, params) => `${target}/api/v1/manage/grade/${route}?${new URLSearchParams(params)}`;
  const clear = manage('gradeLog/clear', { acid: show.acid, grade_id: round.id });
  const exit = manage('user/exit', {});
  const addJudge = manage('gradeJudges/edit', { acid: show.acid, sort: '9', info: INTRUDER });
  const keys = manage('judgeKey/getList', { acid: show.acid });
  const live = `${target.replace('http:', 'ws:')}/grade`;
  return `<!doctype html><meta charset="utf-8"><title>歌词</title>
<iframe name="sink"></iframe>
<form id="add" method="POST" action="${addJudge}" target="sink"><input name="info" value="${INTRUDER}"></form>
<script>
const outcome = (window.outcome = {});
const steps = [];
const step = (name, run) => steps.push(new Promise((done) => run((value) => { outcome[name] = value; done(); })));
for (const [name, src] of [['img clear', ${JSON.stringify(clear)}], ['img exit', ${JSON.stringify(exit)}]]) {
  step(name, (done) => { const img = new Image(); img.onload = () => done('loaded'); img.onerror = () => done('error'); img.src = src; });
}
step('form', (done) => { document.querySelector('iframe').onload = () => done('answered'); document.getElementById('add').submit(); });
step('fetch keys', (done) => fetch(${JSON.stringify(keys)}, { credentials: 'omit' }).then((r) => r.text()).then(done, (e) => done('blocked: ' + e.name)));
step('fetch clear', (done) => fetch(${JSON.stringify(clear)}, { method: 'POST', mode: 'no-cors', credentials: 'include' }).then(() => done('sent'), () => done('failed')));
step('ws', (done) => {
  const ws = new WebSocket(${JSON.stringify(live)});
  const replies = [];
  ws.onopen = () => {
    ws.send(JSON.stringify({ route: { class: 'GradePc', type: 'ini' }, acid: ${JSON.stringify(show.acid)} }));
    ws.send(JSON.stringify({ route: { class: 'GradeH5', type: 'score' }, acid: ${JSON.stringify(show.acid)},
                             judges_id: ${JSON.stringify(show.judges[1].id)}, score: '9999' }));
  };
  ws.onmessage = (event) => {
    replies.push(JSON.parse(event.data));
    if (replies.length === 2) { ws.close(); done(replies); }
  };
  ws.onerror = () => done('refused');
});
Promise.all(steps).then(() => (window.done = true));
</script>`;
}

before(async () => {
  server = await GradeServer.start();
  target = `http://127.0.0.1:${server.port}`;
  show = await seedShow(server, { name: '外站页面测试', judges: ['评委甲', '评委乙'] });
  attacker = createServer((req, res) => {
    res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
    res.end(attackPage(show));
  });
  await new Promise((ok) => attacker.listen(0, '127.0.0.2', ok));
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await new Promise((ok) => (attacker ? attacker.close(ok) : ok()));
  await server?.stop();
});

test('a page of another site changes nothing, while the management page keeps working', async () => {
  const context = await browser.newContext({ viewport: { width: 1400, height: 900 } });
  const manage = await context.newPage();
  await manage.goto(`${target}/html#/manage`);
  await manage.getByText(show.name).first().waitFor();
  const round = show.rounds[0];
  await seedScores(manage, {
    acid: show.acid,
    gradeId: round.id,
    playerId: round.players[0].id,
    scores: [{ judges_id: show.judges[0].id, score: '88' }],
  });

  // The foreign page, in another tab of the same browser (the organiser's cookies and all).
  const foreign = await context.newPage();
  await foreign.goto(`http://127.0.0.2:${attacker.address().port}/`);
  await foreign.waitForFunction(() => window.done === true, null, { timeout: 20000 });
  const outcome = await foreign.evaluate(() => window.outcome);
  await foreign.screenshot({ path: `${artifactsDir}/foreign-page.png` });

  // What the page saw: errors and refusals, never a key.
  assert.equal(outcome['img clear'], 'error');
  assert.equal(outcome['img exit'], 'error');
  assert.equal(outcome.form, 'answered');
  assert.match(outcome['fetch keys'], /^blocked/);
  const [screen, judge] = outcome.ws;
  assert.deepEqual([screen.code, screen.msg], [-1, '需要管理员登录']);
  assert.equal(judge.code, -8);

  // What the server kept: the score, the judges, and the server itself.
  assert.deepEqual(await storedScores(server, show, round), ['88']);
  const judges = await server.api('gradeJudges/getList', { acid: show.acid, page: 1, limit: 50 });
  assert.deepEqual(judges.data.map((j) => j.info).sort(), ['评委乙', '评委甲']);

  // The organiser's page still does everything: its lists and the judges' keys.
  await manage.goto(`${target}/html#/manage/activity/${show.acid}/judges`);
  await manage.locator('table.judges tbody tr').first().locator('[data-judge-link]').waitFor();
  const href = await manage.locator('table.judges tbody tr').first().locator('[data-judge-link]').getAttribute('href');
  assert.match(href, /key=[0-9a-f]{32}$/);
  assert.equal(await manage.locator('[data-test=sign-in]').count(), 0);
  await context.close();
});
