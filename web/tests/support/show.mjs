// A live show prepared through the management API, and the big-screen and judge pages opened on it.
import { phoneViewport, screenViewport } from './browser.mjs';
import { viewports } from './layout.mjs';

// The show tests' server and browser (see env.mjs).
export { useServerAndBrowser as useShowServer } from './env.mjs';

async function ok(server, route, params) {
  const reply = await server.api(route, params);
  if (reply.code !== 0) throw new Error(`${route}: ${reply.msg}`);
  return reply.data;
}

const now = () => Math.floor(Date.now() / 1000);

export const defaultSetting = {
  symbol: '',
  score_rule: '0',
  judges_rate: '50.00',
  viewer_rate: '50.00',
  round_num: '2',
  on_auto_score: '0',
  mode: '0',
  max_score: '100',
  min_score: '0',
  on_update_score: '0',
  on_auto_grade: '0',
};

// One activity with its rounds (each: name, captions, players as column lists), judges, items and settings.
export async function seedShow(
  server,
  {
    name = '校园歌手大赛',
    rounds = [
      {
        name: '初赛',
        captions: ['姓名', '曲目'],
        players: [
          ['张三', '青花瓷'],
          ['李四', '夜曲'],
          ['王五', '稻香'],
        ],
      },
    ],
    judges = ['评委甲', '评委乙', '评委丙'],
    items = [],
    setting = {},
  } = {},
) {
  await ok(server, 'active/create', { active_name: name, begin_time: now() - 3600, end_time: now() + 86400 });
  const list = await ok(server, 'active/getList', { active_name: name, page: 1, limit: 10 });
  const acid = String(list.find((a) => a.active_name === name).id);
  const shown = [];
  for (const [r, round] of rounds.entries()) {
    const grade = await ok(server, 'grade/edit', { acid, name: round.name, sort: String(r + 1) });
    const grade_id = String(grade.id);
    const info = await ok(server, 'gradePlayerInfo/detail', { acid, grade_id });
    const captions = {};
    round.captions.forEach((c, i) => (captions[`column_${i + 1}`] = c));
    await ok(server, 'gradePlayerInfo/edit', { acid, id: String(info.id), grade_id, ...captions });
    const players = [];
    for (const [p, columns] of round.players.entries()) {
      const fields = {};
      columns.forEach((c, i) => (fields[`column_${i + 1}`] = c));
      const player = await ok(server, 'gradePlayer/edit', { acid, grade_id, sort: String(p + 1), ...fields });
      players.push({ id: String(player.id), name: columns[0] });
    }
    shown.push({ id: grade_id, name: round.name, players });
  }
  const judgeList = [];
  for (const [j, info] of judges.entries()) {
    const judge = await ok(server, 'gradeJudges/edit', { acid, sort: String(j + 1), info });
    judgeList.push({ id: String(judge.id), name: info });
  }
  const itemList = [];
  for (const [i, item] of items.entries()) {
    const created = await ok(server, 'gradeItem/edit', { acid, sort: String(i + 1), ...item });
    itemList.push({ id: String(created.id), ...item });
  }
  await ok(server, 'gradeSetting/edit', { acid, ...defaultSetting, ...setting });
  return { acid, name, rounds: shown, judges: judgeList, items: itemList };
}

function watchErrors(page, errors) {
  page.on('pageerror', (e) => errors.push(e.message));
}

// The big screen on a landscape 16:9 page, with the activity chosen from its list.
export async function openScreen(browser, server, show, errors = []) {
  const context = await browser.newContext({ viewport: screenViewport });
  const page = await context.newPage();
  watchErrors(page, errors);
  await page.goto(`${server.origin}/html#/screen`);
  await page.evaluate(() => localStorage.clear());
  await page.reload();
  await page.click(`button.activity[data-acid="${show.acid}"]`);
  await page.waitForSelector('[data-test=player]');
  return { context, page };
}

// A judge's phone, arriving from the judge's QR link.
export async function openJudge(browser, server, judge, errors = []) {
  const context = await browser.newContext({ viewport: phoneViewport, isMobile: true, hasTouch: true });
  const page = await context.newPage();
  watchErrors(page, errors);
  await page.goto(`${server.origin}/html#/judge?judges_id=${judge.id}`);
  await page.waitForSelector('[data-test=scoring-state]');
  return { context, page };
}

// The management page's ranking of a round, opened as an organiser does (the results section, the round
// chosen, 查看排名); rows are its table's rows.
export async function openManageRanking(browser, server, { acid, gradeId }, errors = []) {
  const context = await browser.newContext({ viewport: viewports.large, acceptDownloads: true });
  const page = await context.newPage();
  watchErrors(page, errors);
  await page.goto(`${server.origin}/html#/manage/activity/${acid}/results`);
  await page.selectOption('select[name=grade_id]', String(gradeId));
  await page.getByRole('button', { name: '查看排名' }).click();
  return { context, page, rows: page.locator('table.rank tbody tr') };
}

// A phone whose live line can be cut and restored: each connection passes through to the real server
// while the line is up, and is refused while it is cut. While line.swallow(message) is true, that message
// from the server is lost on the way.
export async function openFlakyJudge(browser, server, judge) {
  const context = await browser.newContext({ viewport: phoneViewport, isMobile: true, hasTouch: true });
  const line = { cut: false, open: [], swallow: null };
  await context.routeWebSocket(/\/grade$/, (ws) => {
    if (line.cut) {
      ws.close();
      return;
    }
    const upstream = ws.connectToServer();
    upstream.onMessage((message) => {
      if (!line.swallow?.(String(message))) ws.send(message);
    });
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
  await page.goto(`${server.origin}/html#/judge?judges_id=${judge.id}`);
  await page.waitForSelector('[data-test=scoring-state]');
  return { context, page, line };
}

export const text = (page, selector) => page.locator(selector).first().innerText();

// The round's stored scores as texts, newest first (at most ten): what the server kept, whatever the pages say.
export async function storedScores(server, show, round, extra = {}) {
  const logs = await server.api('gradeLog/getList', { acid: show.acid, grade_id: round.id, page: 1, limit: 10, ...extra });
  return logs.data.map((l) => l.score);
}

// The answers to a series of commands of one live route (e.g. GradePc/awards), sent in turn on one
// connection from a page of the server's origin: each {code, msg, data}.
export async function commandAnswers(browser, server, [cls, type], cases) {
  const page = await browser.newPage();
  try {
    await page.goto(`${server.origin}/favicon.ico`);
    return await page.evaluate(async ({ cls, type, cases }) => {
      const ws = await new Promise((ok, fail) => {
        const s = new WebSocket(`ws://${location.host}/grade`);
        s.onopen = () => ok(s);
        s.onerror = () => fail(new Error('live channel refused'));
      });
      const out = [];
      for (const members of cases) {
        const reply = new Promise((ok, fail) => {
          const timer = setTimeout(() => fail(new Error(`no ${type} answer within 5 s`)), 5000);
          ws.addEventListener('message', function on(e) {
            const msg = JSON.parse(e.data);
            if (msg.route?.type !== type) return;
            clearTimeout(timer);
            ws.removeEventListener('message', on);
            ok({ code: msg.code, msg: msg.msg, data: msg.data });
          });
        });
        ws.send(JSON.stringify({ route: { class: cls, type }, ...members }));
        out.push(await reply);
      }
      ws.close();
      return out;
    }, { cls, type, cases });
  } finally {
    await page.close();
  }
}
