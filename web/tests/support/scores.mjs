// Scores and audience votes stored the way the show stores them: a big screen opens the activity, puts a
// player on stage and opens scoring, then judges send their scores over the live channel and phones cast
// their votes, each from a device of its own. Runs inside a page of the server's origin, whose WebSocket is
// the browser's own.
function seedLive(page, { acid, gradeId, playerId, scores = [], votes = [] }) {
  return page.evaluate(async ({ acid, gradeId, playerId, scores, votes }) => {
    const open = () => new Promise((ok, fail) => {
      const ws = new WebSocket(`ws://${location.host}/grade`);
      ws.onopen = () => ok(ws);
      ws.onerror = () => fail(new Error('live channel refused'));
    });
    // Resolves to the next answer or push of this type that passes the test; a refusal of this type fails
    // at once, and nothing arriving fails after a bounded wait.
    const next = (ws, type, what, test = () => true) => new Promise((ok, fail) => {
      const timer = setTimeout(() => fail(new Error(`no ${what} within 5 s`)), 5000);
      ws.addEventListener('message', function on(event) {
        let msg;
        try {
          msg = JSON.parse(event.data);
        } catch {
          return;
        }
        if (msg.route?.type !== type) return;
        if (msg.code === 0 && !test(msg)) return;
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

      const stored = [];
      if (scores.length > 0) {
        const judge = await open();
        try {
          for (const s of scores) {
            const pushed = next(screen, 'score', 'score push', (m) => String(m.data.judges_id) === String(s.judges_id));
            // A terminal that has not signed in hears only a refusal, which should fail at once.
            const refused = next(judge, 'score', 'score', () => false);
            refused.catch(() => {});
            send(judge, 'GradeH5', 'score', { acid, judges_id: s.judges_id, score: s.score, itemScore: s.itemScore });
            stored.push((await Promise.race([pushed, refused])).data);
          }
        } finally {
          judge.close();
        }
      }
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
      return stored;
    } finally {
      screen.close();
    }
  }, { acid, gradeId, playerId, scores, votes });
}

export function seedScores(page, { acid, gradeId, playerId, scores }) {
  return seedLive(page, { acid, gradeId, playerId, scores });
}

export async function seedVotes(page, { acid, gradeId, playerId, votes }) {
  await seedLive(page, { acid, gradeId, playerId, votes });
}
