// Measures (prints, never asserts) how soon the activity list first shows with 200 activities stored:
// from navigation start to the first row in the document, cold (first visit) and warm (assets cached).
import { test } from 'node:test';
import { useServerAndBrowser } from '../../web/tests/support/env.mjs';

const env = useServerAndBrowser();

// Records the time of the first list row, seen by an observer installed before any page script runs.
function watchFirstRow(selector) {
  const mark = () => {
    if (window.firstRowAt === undefined && document.querySelector(selector)) window.firstRowAt = performance.now();
  };
  new MutationObserver(mark).observe(document, { childList: true, subtree: true });
}

test('time to first render of the activity list with 200 activities', async (t) => {
  const now = Math.floor(Date.now() / 1000);
  for (let i = 0; i < 200; ++i) {
    const reply = await env.server.api('active/create', { active_name: `活动 ${i}`, begin_time: now - 3600, end_time: now + 3600 + i });
    if (reply.code !== 0) throw new Error(reply.msg);
  }
  const context = await env.browser.newContext({ viewport: { width: 1400, height: 900 } });
  await context.addInitScript(watchFirstRow, 'table.activity-list tbody tr[data-acid]');
  const page = await context.newPage();
  page.setDefaultTimeout(15000);
  const results = [];
  for (const label of ['cold', 'warm']) {
    if (label === 'cold') await page.goto(`${env.server.origin}/html#/manage`);
    else await page.reload();
    await page.locator('table.activity-list tbody tr[data-acid]').first().waitFor();
    const { first, list } = await page.evaluate(() => ({
      first: window.firstRowAt,
      list: performance.getEntriesByType('resource').find((e) => e.name.includes('active/getList')),
    }));
    const rows = await page.locator('table.activity-list tbody tr[data-acid]').count();
    results.push(`${label}: ${first.toFixed(0)} ms to first row (${rows} rows on the page; ` +
      `list request ${list.startTime.toFixed(0)}-${list.responseEnd.toFixed(0)} ms)`);
  }
  for (const line of results) {
    t.diagnostic(line);
    console.log(`activity list with 200 activities, ${line}`);
  }
  await context.close();
});
