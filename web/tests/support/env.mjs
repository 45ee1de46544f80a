// One real server and one browser for the tests of a file: env.server, env.browser.
import { after, before } from 'node:test';
import { launchBrowser } from './browser.mjs';
import { GradeServer } from './server.mjs';

export function useServerAndBrowser() {
  const env = {};
  before(async () => {
    env.server = await GradeServer.start();
    env.browser = await launchBrowser();
  });
  after(async () => {
    await env.browser?.close();
    await env.server?.stop();
  });
  return env;
}

// A server that trusts only 127.0.0.9, the event PC, to which env.api binds its management calls; the
// browser connects from 127.0.0.1 and so plays another computer of the venue network (env.origin). settings:
// the server's extra environment (a passphrase, a session secret).
export const EVENT_PC = '127.0.0.9';
export function useVenueServer(settings = {}) {
  const env = {};
  before(async () => {
    env.server = await GradeServer.start({ env: { GRADE_TRUSTED_ADDRESSES: EVENT_PC, ...settings } });
    env.api = env.server.apiFrom(EVENT_PC);
    env.server.api = env.api;
    env.origin = `http://127.0.0.1:${env.server.port}`;
    env.browser = await launchBrowser();
  });
  after(async () => {
    await env.browser?.close();
    await env.server?.stop();
  });
  return env;
}
