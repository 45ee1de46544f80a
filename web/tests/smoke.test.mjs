import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { launchBrowser } from './support/browser.mjs';
import { GradeServer } from './support/server.mjs';

let server;
let browser;
before(async () => {
  server = await GradeServer.start();
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await server?.stop();
});

test('every page route renders from the one page template, with the page data filled in', async () => {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  for (const route of ['manage', 'screen', 'judge']) {
    await page.goto(`${server.origin}/html#/${route}`);
    await page.waitForSelector('#app > *');
  }
  const data = await page.evaluate(() => window.GRADE_PAGE_DATA);
  assert.equal(data.port, String(server.port));
  assert.equal(data.paramsKey.length, 16);
  assert.deepEqual(errors, []);
});
