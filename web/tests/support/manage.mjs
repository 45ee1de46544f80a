// What the management page's browser tests share: a page opened on a hash route (page errors collected),
// management calls that must succeed, and a download started by a click, read back.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { viewports } from './layout.mjs';

export function manageTools(env) {
  async function openManage(hash, viewport = viewports.large) {
    const context = await env.browser.newContext({ viewport, acceptDownloads: true });
    const page = await context.newPage();
    page.setDefaultTimeout(10000);
    page.errors = [];
    page.on('pageerror', (e) => page.errors.push(e.message));
    await page.goto(`${env.server.origin}/html#${hash}`);
    return { context, page };
  }

  async function api(route, params) {
    const reply = await env.server.api(route, params);
    assert.equal(reply.code, 0, `${route}: ${reply.msg}`);
    return reply;
  }

  async function downloaded(page, click) {
    const [file] = await Promise.all([page.waitForEvent('download'), click()]);
    return { name: file.suggestedFilename(), buffer: await readFile(await file.path()) };
  }

  return { openManage, api, downloaded };
}
