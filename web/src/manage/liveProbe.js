// What the big screen shows now, for warnings before a change that hits the show. The management API
// never reads the live state, so this asks the live channel's read-only stage command over a short-lived
// connection that joins no room.
import { liveUrl } from '../live/connection.js';

const WAIT_MS = 3000;

// Resolves to {live: false}, {live: false, unknown: true} or {live: true, grade_id, player_id, pause};
// never rejects.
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
    socket.onerror = () => done({ live: false, unknown: true });
    socket.onopen = () => socket.send(JSON.stringify({ route: { class: 'GradeH5', type: 'getStage' } }));
    socket.onmessage = (event) => {
      let msg;
      try {
        msg = JSON.parse(event.data);
      } catch {
        return;
      }
      if (msg?.route?.type !== 'getStage') return;
      if (msg.code !== 0) return done({ live: false, unknown: true });
      const stage = msg.data;
      // No activity open on a big screen, or another one.
      if (!stage || String(stage.acid) !== String(acid)) return done({ live: false });
      done({ live: true, grade_id: String(stage.grade_id ?? ''), player_id: String(stage.player_id ?? ''),
        pause: String(stage.pause ?? '') });
    };
  });
}

// Whether the screen page on this browser last showed this round.
export { shownHere } from '../live/screenMemory.js';
