// Judges' terminals as bare live connections, held in a page of the server's origin: each signs in as
// its judge (joining the judge's room), scores the player on stage, or goes away.
export async function openTerminals(browser, server) {
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.goto(`${server.origin}/favicon.ico`);
  await page.evaluate(() => {
    const sockets = {};
    // The next JSON message on a socket that passes the test; fails after a bounded wait.
    const next = (ws, test, what) => new Promise((ok, fail) => {
      const timer = setTimeout(() => fail(new Error(`no ${what} within 5 s`)), 5000);
      ws.addEventListener('message', function on(event) {
        let msg;
        try {
          msg = JSON.parse(event.data);
        } catch {
          return;
        }
        if (!test(msg)) return;
        clearTimeout(timer);
        ws.removeEventListener('message', on);
        if (msg.code !== 0) fail(new Error(`${what}: ${msg.msg}`));
        else ok(msg);
      });
    });
    const send = (ws, type, members) => ws.send(JSON.stringify({ route: { class: 'GradeH5', type }, ...members }));
    window.terminals = {
      async signIn(acid, judgesId) {
        const ws = await new Promise((ok, fail) => {
          const s = new WebSocket(`ws://${location.host}/grade`);
          s.onopen = () => ok(s);
          s.onerror = () => fail(new Error('live channel refused'));
        });
        sockets[judgesId] = ws;
        const answered = next(ws, (m) => m.route?.type === 'ini', 'sign-in');
        send(ws, 'ini', { acid, judges_id: judgesId });
        await answered;
      },
      async score(acid, judgesId, score) {
        const ws = sockets[judgesId];
        const stored = next(ws, (m) => m.route?.type === 'score' && (m.code !== 0 || String(m.data?.judges_id) === String(judgesId)), 'score');
        send(ws, 'score', { acid, judges_id: judgesId, score });
        await stored;
      },
      leave(judgesId) {
        sockets[judgesId]?.close();
        delete sockets[judgesId];
      },
    };
  });
  return {
    context,
    signIn: (acid, judge) => page.evaluate(([a, j]) => window.terminals.signIn(a, j), [acid, judge.id]),
    score: (acid, judge, score) => page.evaluate(([a, j, s]) => window.terminals.score(a, j, s), [acid, judge.id, score]),
    leave: (judge) => page.evaluate((j) => window.terminals.leave(j), judge.id),
  };
}
