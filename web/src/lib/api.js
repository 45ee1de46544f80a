// The management API. Plain mode sends every parameter in the URL query (the server's plain readers look
// there only); encrypted mode sends one "params" form field and gets a Base64 reply.
import { decrypt, encrypt } from './cipher.js';
import { paramsKey } from './pageData.js';

export const apiBase = '/api/v1/manage/grade/';

export class ApiError extends Error {
  constructor(msg, reply) {
    super(msg || '请求失败');
    this.reply = reply;
  }
}

function query(params) {
  const search = new URLSearchParams();
  for (const [k, v] of Object.entries(params || {})) {
    if (v !== undefined && v !== null) search.append(k, String(v));
  }
  return search.toString();
}

// Resolves to the reply envelope {code, msg, data, count}; rejects with ApiError when code is not 0 or
// the request failed, so that no caller can ignore a refusal.
export async function call(route, params = {}, { encrypted = false } = {}) {
  let response;
  try {
    if (encrypted) {
      const body = new URLSearchParams({ params: encrypt(JSON.stringify(params), paramsKey) });
      response = await fetch(apiBase + route, { method: 'POST', body });
    } else {
      response = await fetch(`${apiBase}${route}?${query(params)}`, { method: 'POST' });
    }
  } catch (e) {
    throw new ApiError('无法连接服务器');
  }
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
