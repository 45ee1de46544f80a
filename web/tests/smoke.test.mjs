import assert from 'node:assert/strict';
import { test } from 'node:test';
import { useServerAndBrowser } from './support/env.mjs';

const env = useServerAndBrowser();

test('every page route renders from the one page template, with the page data filled in', async () => {
  const page = await env.browser.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  for (const route of ['manage', 'screen', 'judge']) {
    await page.goto(`${env.server.origin}/html#/${route}`);
    await page.waitForSelector('#app > *');
  }
  const data = await page.evaluate(() => window.GRADE_PAGE_DATA);
  assert.equal(data.port, String(env.server.port));
  assert.equal(data.paramsKey.length, 16);
  assert.deepEqual(errors, []);
});
