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
