// Moving to a promoted standby when the server falls silent, and never talking to a server of a lower
// term. Each page keeps what it learnt from the servers it reached ({term, token, standbys}): the highest
// term with the server's signed token of it, and the addresses of the standbys following that server.
import { reactive } from 'vue';
import { readJson, writeJson } from './storage.js';

const KEY = 'grade.failover';
const ASK_MS = 3000;
// Failed attempts to reach the server before its standbys are asked (the backoff makes this a few seconds).
export const SILENT_ATTEMPTS = 2;

// What the pages show: the server they reached was taken over, or they moved to a standby.
export const failoverState = reactive({ takenOver: false, movedTo: '' });

export const kept = () => {
  const k = readJson(KEY);
  return { term: Number(k.term) || 0, token: k.token || '', standbys: Array.isArray(k.standbys) ? k.standbys : [] };
};
const keep = (value) => writeJson(KEY, value);

export const httpBase = (wsUrl) => wsUrl.replace(/^ws/, 'http').replace(/\/grade$/, '');
export const wsUrlOf = (base) => `${base.replace(/^http/, 'ws')}/grade`;

// The server's role and term; null when it does not answer (or predates standbys).
export async function readTerm(base) {
  const abort = new AbortController();
  const timer = setTimeout(() => abort.abort(), ASK_MS);
  try {
    const response = await fetch(`${base}/api/v1/standby/term`, { cache: 'no-store', signal: abort.signal });
    if (!response.ok) return null;
    const reply = await response.json();
    return reply && reply.code === 0 && reply.data ? reply.data : null;
  } catch {
    return null;
  } finally {
    clearTimeout(timer);
  }
}

// Tells a server of a lower term that it was taken over: it refuses changes from then on.
function fence(base, { term, token }) {
  if (!term || !token) return;
  const query = new URLSearchParams({ term: String(term), token }).toString();
  fetch(`${base}/api/v1/standby/fence?${query}`, { method: 'POST', mode: 'no-cors' }).catch(() => {});
}

function learn(base, answer) {
  const k = kept();
  const term = Number(answer.term) || 0;
  if (term < k.term) return;
  const own = answer.standbys && answer.standbys.length ? answer.standbys : term === k.term ? k.standbys : [];
  keep({ term, token: answer.token || (term === k.term ? k.token : ''), standbys: own.filter((s) => s !== base) });
}

// A standby that answers as a primary of a higher term than any seen: its address, or ''.
async function promotedStandby() {
  const k = kept();
  for (const base of k.standbys) {
    const answer = await readTerm(base);
    if (answer && answer.role === 'primary' && Number(answer.term) > k.term) {
      learn(base, answer);
      return base;
    }
  }
  return '';
}

// Checks the server before each connection: the URL to connect to, or null to try again later. The page
// moves by `move(base)`: a socket moves itself (the default), a big screen navigates.
export function guardConnection(conn, { move } = {}) {
  conn.beforeConnect = async (url) => {
    const base = httpBase(url);
    const answer = await readTerm(base);
    const k = kept();
    const lower = answer && (Number(answer.term) < k.term || answer.role === 'taken_over');
    if (answer && !lower) {
      learn(base, answer);
      return url;
    }
    if (lower) {
      failoverState.takenOver = true;
      fence(base, k);
    }
    // Silent for a moment only: the server itself is tried again first.
    if (!lower && conn.state.attempts < SILENT_ATTEMPTS) return url;
    const standby = await promotedStandby();
    if (!standby) return lower ? null : url;
    failoverState.movedTo = standby;
    failoverState.takenOver = false;
    if (move) {
      move(standby);
      return null;
    }
    for (const fn of conn.movedHandlers || []) fn(standby);
    return wsUrlOf(standby);
  };
  // The standbys may join after the page connected: learn them while the line is up.
  const timer = setInterval(async () => {
    if (!conn.isOpen) return;
    const answer = await readTerm(httpBase(conn.url));
    if (answer && Number(answer.term) >= kept().term && answer.role === 'primary') learn(httpBase(conn.url), answer);
  }, 15000);
  return () => clearInterval(timer);
}
