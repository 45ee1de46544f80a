// The parts of the API client that need no server.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { attachmentName } from '../src/lib/api.js';

// How a browser hands over a header written in UTF-8: one character per byte.
const asBytes = (text) => String.fromCharCode(...new TextEncoder().encode(text));

test('download names are read from Content-Disposition, UTF-8 bytes put back together', () => {
  const cases = [
    [`attachment; filename="${asBytes('选手排名.xlsx')}"`, '选手排名.xlsx'],
    ['attachment; filename="rank.xlsx"', 'rank.xlsx'],
    [`attachment; filename*=UTF-8''${encodeURIComponent('详细记录.xlsx')}`, '详细记录.xlsx'],
    // not UTF-8: kept as sent rather than lost
    ['attachment; filename="caf\u00e9.xlsx"', 'caf\u00e9.xlsx'],
    ['attachment', ''],
    [null, ''],
  ];
  for (const [header, name] of cases) assert.equal(attachmentName(header), name, String(header));
});
