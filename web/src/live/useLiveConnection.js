// A page's live connection: handlers registered through it are removed, and the line closed, when the
// page goes away. The page starts the line itself (the big screen only once an activity is chosen).
import { onBeforeUnmount } from 'vue';
import { LiveConnection } from './connection.js';

export function useLiveConnection() {
  const conn = new LiveConnection();
  const offs = [];
  onBeforeUnmount(() => {
    for (const off of offs.splice(0)) off();
    conn.stop();
  });
  return {
    conn,
    on: (key, fn) => offs.push(conn.on(key, fn)),
    onOpen: (fn) => offs.push(conn.onOpen(fn)),
  };
}
