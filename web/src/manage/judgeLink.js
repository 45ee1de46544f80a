// The link that opens the judge page signed in as one judge, at an address phones on the venue network
// can reach even when this page was opened at localhost.
import { addresses, port, reachableOrigin } from '../lib/pageData.js';

const isLoopback = (host) => !host || host === 'localhost' || host.startsWith('127.') || host === '[::1]';

// Origins phones and the big screen can use: the preferred one first, then every network address.
export function venueOrigins() {
  const list = [reachableOrigin()];
  const host = typeof location !== 'undefined' ? location.hostname : '';
  if (!isLoopback(host)) list.push(`http://${host}:${port}`);
  for (const a of addresses) list.push(`http://${a}:${port}`);
  return [...new Set(list)];
}

// The judge's private key rides along: away from the event PC a phone signs in and scores only with it.
export function judgeLink(origin, judgeId, key = '') {
  const link = `${origin}/html#/judge?judges_id=${encodeURIComponent(judgeId)}`;
  return key ? `${link}&key=${encodeURIComponent(key)}` : link;
}
