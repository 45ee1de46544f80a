// Toasts and confirmations of the management page: one small reactive store each, shown by FeedbackHost.
import { reactive } from 'vue';
import { ApiError } from '../lib/api.js';

export const toasts = reactive([]);
let nextToast = 1;

export function toast(text, kind = 'ok') {
  const id = nextToast++;
  toasts.push({ id, text, kind });
  setTimeout(() => dismiss(id), kind === 'error' ? 8000 : 3000);
}

export function dismiss(id) {
  const at = toasts.findIndex((t) => t.id === id);
  if (at >= 0) toasts.splice(at, 1);
}

export function errorText(e) {
  if (e instanceof ApiError) return e.message;
  return e?.message ? `页面错误：${e.message}` : '操作失败';
}

// Runs one request of a list action (delete, restore, clear ...): the server's refusal becomes an error
// toast, success an optional confirmation. Resolves to the reply, or undefined when it failed.
export async function attempt(action, success) {
  try {
    const reply = await action();
    if (success) toast(success);
    return reply ?? true;
  } catch (e) {
    toast(errorText(e), 'error');
    return undefined;
  }
}

export const confirmState = reactive({
  open: false, title: '', message: '', okText: '确定', danger: false, askReason: false, reason: '',
});
let settle = null;

// Asks before something that cannot be undone; resolves to true only when the organiser agreed.
export function confirmAction({ title, message = '', okText = '确定', danger = true }) {
  if (settle) settle(false);
  Object.assign(confirmState, { open: true, title, message, okText, danger, askReason: false, reason: '' });
  return new Promise((resolve) => {
    settle = resolve;
  });
}

// The same question with an optional reason field, for changes to scores that the history keeps: resolves
// to the reason typed (possibly empty) when the organiser agreed, to null otherwise.
export async function confirmWithReason(options) {
  const asked = confirmAction(options);
  confirmState.askReason = true;
  return (await asked) ? confirmState.reason.trim() : null;
}

export function answerConfirm(ok) {
  confirmState.open = false;
  const done = settle;
  settle = null;
  if (done) done(ok);
}
