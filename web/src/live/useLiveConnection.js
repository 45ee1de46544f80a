// A page's live connection: handlers registered through it are removed, and the line closed, when the
// page goes away. The page starts the line itself (the big screen only once an activity is chosen). The
// line follows a takeover by a standby (live/failover.js): it moves there by itself unless the page says
// how it moves (`move`, a big screen that opens the standby's own page).
import { onBeforeUnmount } from 'vue';
import { LiveConnection } from './connection.js';
import { guardConnection } from './failover.js';

export function useLiveConnection({ move } = {}) {
  const conn = new LiveConnection();
  conn.movedHandlers = new Set();
  const offs = [guardConnection(conn, { move })];
  onBeforeUnmount(() => {
    for (const off of offs.splice(0)) off();
    conn.stop();
  });
  return {
    conn,
    on: (key, fn) => offs.push(conn.on(key, fn)),
    onOpen: (fn) => offs.push(conn.onOpen(fn)),
    // Called with the standby's address when the line moves there, before it connects.
    onMoved: (fn) => {
      conn.movedHandlers.add(fn);
      offs.push(() => conn.movedHandlers.delete(fn));
    },
  };
}
