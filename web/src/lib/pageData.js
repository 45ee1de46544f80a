// What the server wrote into the page: the shared key of the encrypted mode, the machine's network
// addresses, the listening port and the program's version. A page opened from the Vite dev server has none.
const data = (typeof window !== 'undefined' && window.GRADE_PAGE_DATA) || {};

export const paramsKey = data.paramsKey || '';
export const addresses = Array.isArray(data.addresses) ? data.addresses : [];
export const programVersion = typeof data.version === 'string' ? data.version : '';
export const port = String(data.port || (typeof location !== 'undefined' ? location.port : '') || '3001');

// The origin phones on the venue network can reach: the page's own host unless that is loopback.
export function reachableOrigin() {
  const host = typeof location !== 'undefined' ? location.hostname : '';
  const loopback = !host || host === 'localhost' || host.startsWith('127.') || host === '[::1]';
  const address = loopback && addresses.length ? addresses[0] : host || '127.0.0.1';
  return `http://${address}:${port}`;
}
