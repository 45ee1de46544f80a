// The organiser's session, for pages opened on another computer than the event PC: the server answers
// 401 (or a big-screen command answers "需要管理员登录") until the organiser signs in with the passphrase.
// The session is an HTTP-only cookie, so the page only ever learns whether it has one.
import { reactive } from 'vue';

export const ORGANISER_REQUIRED = '需要管理员登录';
const base = '/api/v1/organiser/';

// needed: a request was refused for want of a session; status: the server's {open, trusted, organiser}.
export const organiser = reactive({ needed: false, status: null });

export function requireSignIn() {
  organiser.needed = true;
}

// Resolves to {ok: true} or {ok: false, msg}; a held-back address gets the seconds it must wait.
export async function signIn(password) {
  let response;
  try {
    response = await fetch(`${base}signIn`, { method: 'POST', body: new URLSearchParams({ password }) });
  } catch {
    return { ok: false, msg: '无法连接服务器' };
  }
  const reply = await response.json().catch(() => null);
  if (response.ok && reply?.code === 0) return { ok: true };
  if (response.status === 429) {
    const wait = Number(response.headers.get('retry-after')) || 60;
    return { ok: false, msg: `登录失败次数过多，请 ${wait} 秒后再试` };
  }
  return { ok: false, msg: reply?.msg || `服务器错误 (${response.status})` };
}

export async function signOut() {
  await fetch(`${base}signOut`, { method: 'POST' }).catch(() => null);
  organiser.status = null;
}

export async function loadStatus() {
  try {
    const response = await fetch(`${base}status`);
    const reply = await response.json();
    organiser.status = reply?.code === 0 ? reply.data : null;
  } catch {
    organiser.status = null;
  }
  return organiser.status;
}
