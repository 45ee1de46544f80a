// What the big screen shows now, for warnings before a change that hits the show. The management API
// never reads the live state, so this asks the live channel the way a judge terminal does: which
// activity is live (its judges carry its id) and, through one judge's sign-in, its round and player.
// The short-lived connection leaves nothing behind: its room membership ends when it closes.
import { liveUrl } from '../live/connection.js';

const WAIT_MS = 3000;

// Resolves to {live: false} or {live: true, grade_id, player_id, pause}; never rejects.
export function liveStage(acid) {
  return new Promise((resolve) => {
    let socket;
    const done = (value) => {
      clearTimeout(timer);
      try {
        socket?.close();
      } catch {
        // already closed
      }
      resolve(value);
    };
    const timer = setTimeout(() => done({ live: false, unknown: true }), WAIT_MS);
    try {
      socket = new WebSocket(liveUrl());
    } catch {
      done({ live: false, unknown: true });
      return;
    }
    const send = (type, members = {}) => socket.send(JSON.stringify({ route: { class: 'GradeH5', type }, ...members }));
    socket.onerror = () => done({ live: false, unknown: true });
    socket.onopen = () => send('getJudges');
    socket.onmessage = (event) => {
      let msg;
      try {
        msg = JSON.parse(event.data);
      } catch {
        return;
      }
      const type = msg?.route?.type;
      if (type === 'getJudges') {
        const judges = Array.isArray(msg.data) ? msg.data : [];
        if (msg.code !== 0) return done({ live: false });
        // No judges: which activity is live cannot be told this way.
        if (!judges.length) return done({ live: false, unknown: true });
        if (String(judges[0].acid) !== String(acid)) return done({ live: false });
        send('ini', { acid: String(acid), judges_id: String(judges[0].id) });
      } else if (type === 'ini') {
        if (msg.code !== 0 || !msg.data) return done({ live: false, unknown: true });
        done({ live: true, grade_id: String(msg.data.grade_id ?? ''), player_id: String(msg.data.player_id ?? ''),
          pause: String(msg.data.pause ?? '') });
      }
    };
  });
}

// Whether the screen page on this browser last showed this round (the event PC usually runs both).
export function shownHere(acid, gradeId) {
  try {
    const kept = JSON.parse(localStorage.getItem('grade.screen') || '{}') || {};
    return String(kept.acid) === String(acid) && String(kept.grade_id) === String(gradeId);
  } catch {
    return false;
  }
}
