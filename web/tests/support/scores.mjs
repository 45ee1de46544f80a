// Scores stored the way the show stores them: a big screen opens the activity, puts a player on stage and
// opens scoring, then judges send their scores over the live channel. Runs inside a page of the server's
// origin, whose WebSocket is the browser's own.
export async function seedScores(page, { acid, gradeId, playerId, scores }) {
  return page.evaluate(async ({ acid, gradeId, playerId, scores }) => {
    const open = () => new Promise((ok, fail) => {
      const ws = new WebSocket(`ws://${location.host}/grade`);
      ws.onopen = () => ok(ws);
      ws.onerror = () => fail(new Error('live channel refused'));
    });
    // Resolves to the next JSON message that passes the test, or fails after a bounded wait.
    const next = (ws, test, what) => new Promise((ok, fail) => {
      const timer = setTimeout(() => fail(new Error(`no ${what} within 5 s`)), 5000);
      ws.addEventListener('message', function on(event) {
        let msg;
        try {
          msg = JSON.parse(event.data);
        } catch {
          return;
        }
        if (msg.code !== 0) {
          clearTimeout(timer);
          ws.removeEventListener('message', on);
          fail(new Error(`${what}: ${msg.msg}`));
        } else if (test(msg)) {
          clearTimeout(timer);
          ws.removeEventListener('message', on);
          ok(msg);
        }
      });
    });
    const send = (ws, cls, type, members) => ws.send(JSON.stringify({ route: { class: cls, type }, ...members }));
    const screen = await open();
    const judge = await open();
    try {
      const shown = next(screen, (m) => m.route.type === 'ini', 'show payload');
      send(screen, 'GradePc', 'ini', { acid });
      await shown;
      const staged = next(screen, (m) => m.route.type === 'switchPlayer', 'player on stage');
      send(screen, 'GradePc', 'switchPlayer', { acid, grade_id: gradeId, player_id: playerId });
      await staged;
      const opened = next(screen, (m) => m.route.type === 'pause', 'scoring opened');
      send(screen, 'GradePc', 'pause', { acid, grade_id: gradeId });
      await opened;
      const stored = [];
      for (const s of scores) {
        const pushed = next(screen, (m) => m.route.type === 'score' && String(m.data.judges_id) === String(s.judges_id), 'score push');
        send(judge, 'GradeH5', 'score', { acid, judges_id: s.judges_id, score: s.score, itemScore: s.itemScore });
        stored.push((await pushed).data);
      }
      return stored;
    } finally {
      screen.close();
      judge.close();
    }
  }, { acid, gradeId, playerId, scores });
}

// Audience votes for one player, as phones cast them: a big screen puts the player on stage and opens
// scoring, then each vote comes from a device of its own.
export async function seedVotes(page, { acid, gradeId, playerId, votes }) {
  return page.evaluate(async ({ acid, gradeId, playerId, votes }) => {
    const open = () => new Promise((ok, fail) => {
      const ws = new WebSocket(`ws://${location.host}/grade`);
      ws.onopen = () => ok(ws);
      ws.onerror = () => fail(new Error('live channel refused'));
    });
    const next = (ws, type, what) => new Promise((ok, fail) => {
      const timer = setTimeout(() => fail(new Error(`no ${what} within 5 s`)), 5000);
      ws.addEventListener('message', function on(event) {
        let msg;
        try {
          msg = JSON.parse(event.data);
        } catch {
          return;
        }
        if (msg.route?.type !== type) return;
        clearTimeout(timer);
        ws.removeEventListener('message', on);
        if (msg.code !== 0) fail(new Error(`${what}: ${msg.msg}`));
        else ok(msg);
      });
    });
    const send = (ws, cls, type, members) => ws.send(JSON.stringify({ route: { class: cls, type }, ...members }));
    const screen = await open();
    try {
      const shown = next(screen, 'ini', 'show payload');
      send(screen, 'GradePc', 'ini', { acid });
      await shown;
      const staged = next(screen, 'switchPlayer', 'player on stage');
      send(screen, 'GradePc', 'switchPlayer', { acid, grade_id: gradeId, player_id: playerId });
      await staged;
      const opened = next(screen, 'pause', 'scoring opened');
      send(screen, 'GradePc', 'pause', { acid, grade_id: gradeId });
      await opened;
      for (const score of votes) {
        const phone = await open();
        try {
          const device = next(phone, 'device', 'device token');
          send(phone, 'GradeAudience', 'device', { token: '' });
          const token = (await device).data.token;
          const voted = next(phone, 'vote', 'vote');
          send(phone, 'GradeAudience', 'vote', { token, player_id: playerId, score });
          await voted;
        } finally {
          phone.close();
        }
      }
    } finally {
      screen.close();
    }
  }, { acid, gradeId, playerId, votes });
}
