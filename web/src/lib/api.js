// The management API. Plain mode sends every parameter in the URL query (the server's plain readers look
// there only); encrypted mode sends one "params" form field and gets a Base64 reply.
import { decrypt, encrypt } from './cipher.js';
import { ORGANISER_REQUIRED, requireSignIn } from './organiser.js';
import { paramsKey } from './pageData.js';

export const apiBase = '/api/v1/manage/grade/';

export class ApiError extends Error {
  constructor(msg, reply) {
    super(msg || '请求失败');
    this.reply = reply;
  }
}

// Away from the event PC the server wants the organiser's session: the sign-in form opens.
function checkSession(response) {
  if (response.status !== 401) return;
  requireSignIn();
  throw new ApiError(ORGANISER_REQUIRED);
}

function query(params) {
  const search = new URLSearchParams();
  for (const [k, v] of Object.entries(params || {})) {
    if (v !== undefined && v !== null) search.append(k, String(v));
  }
  return search.toString();
}

// Resolves to the reply envelope {code, msg, data, count}; rejects with ApiError when code is not 0 or
// the request failed, so that no caller can ignore a refusal. The encrypted block travels in the body,
// where the readers of data-changing routes look (listing routes read the URL: call them plainly).
export async function call(route, params = {}, { encrypted = false } = {}) {
  let body;
  if (encrypted) {
    try {
      body = new URLSearchParams({ params: encrypt(JSON.stringify(params), paramsKey) });
    } catch (e) {
      throw new ApiError('页面没有可用的加密密钥，无法发送这项修改');
    }
  }
  let response;
  try {
    response = encrypted
      ? await fetch(apiBase + route, { method: 'POST', body })
      : await fetch(`${apiBase}${route}?${query(params)}`, { method: 'POST' });
  } catch (e) {
    throw new ApiError('无法连接服务器');
  }
  checkSession(response);
  // In the encrypted mode a 500 means the server could not decipher the request: the keys differ.
  if (encrypted && response.status === 500) throw new ApiError('服务器无法解密请求，请刷新页面后重试');
  if (!response.ok) throw new ApiError(`服务器错误 (${response.status})`);
  const text = await response.text();
  let reply;
  try {
    reply = JSON.parse(encrypted ? decrypt(text, paramsKey) : text);
  } catch (e) {
    throw new ApiError('服务器的回答无法读取');
  }
  if (reply.code !== 0) throw new ApiError(reply.msg, reply);
  return reply;
}

// A multipart upload (pictures, workbooks); extra fields travel in the URL query like plain parameters.
export async function upload(route, file, params = {}, field = 'file') {
  const form = new FormData();
  form.append(field, file);
  let response;
  try {
    response = await fetch(`${apiBase}${route}?${query(params)}`, { method: 'POST', body: form });
  } catch (e) {
    throw new ApiError('无法连接服务器');
  }
  checkSession(response);
  if (response.status === 413) throw new ApiError('文件太大，服务器拒收');
  if (!response.ok) throw new ApiError(`服务器错误 (${response.status})`);
  const reply = await response.json().catch(() => {
    throw new ApiError('服务器的回答无法读取');
  });
  if (reply.code !== 0) throw new ApiError(reply.msg, reply);
  return reply;
}

// Exports answer with a workbook; the browser downloads it through a plain link.
export function downloadUrl(route, params = {}) {
  return `${apiBase}${route}?${query(params)}`;
}

// The file name of a Content-Disposition header. Browsers hand header values over byte by byte, so a name
// the server wrote in UTF-8 is put back together here.
export function attachmentName(disposition) {
  const star = /filename\*=UTF-8''([^;]+)/i.exec(disposition || '');
  if (star) {
    try {
      return decodeURIComponent(star[1]);
    } catch {
      // fall through to the plain parameter
    }
  }
  const plain = /filename="?([^";]+)"?/i.exec(disposition || '');
  if (!plain) return '';
  const raw = plain[1];
  if (![...raw].every((c) => c.charCodeAt(0) < 256)) return raw;
  try {
    return new TextDecoder('utf-8', { fatal: true }).decode(Uint8Array.from(raw, (c) => c.charCodeAt(0)));
  } catch {
    return raw;
  }
}

// Fetches a workbook and hands it to the browser as a download. A refusal comes back as the JSON reply
// envelope instead of a workbook: it rejects with the server's message rather than saving the envelope.
export async function download(route, params = {}, fallbackName = 'download.xlsx') {
  let response;
  try {
    response = await fetch(downloadUrl(route, params), { method: 'POST' });
  } catch (e) {
    throw new ApiError('无法连接服务器');
  }
  checkSession(response);
  if (!response.ok) throw new ApiError(`服务器错误 (${response.status})`);
  const type = response.headers.get('content-type') || '';
  if (type.includes('json')) {
    const reply = await response.json().catch(() => null);
    throw new ApiError(reply?.msg || '下载失败', reply);
  }
  const name = attachmentName(response.headers.get('content-disposition')) || fallbackName;
  const blob = await response.blob();
  const href = URL.createObjectURL(blob);
  const link = document.createElement('a');
  link.href = href;
  link.download = name;
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(href), 60000);
  return name;
}
