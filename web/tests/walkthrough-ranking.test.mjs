// The big screen's ranking as a hall reads it: every player on some page at every projector resolution,
// nobody cut off; tied players drawn alike; unscored players listed without a rank after the ranked; the
// arrow keys turn what is shown. With voting on, the stage view and the ranking spell out the judges' and
// the audience's parts and weights in type the back of a hall can read. The control bar never covers the
// judges' cards.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { test } from 'node:test';
import { artifactsDir } from './support/browser.mjs';
import { assertLaidOut, assertLegible } from './support/layout.mjs';
import { manageTools } from './support/manage.mjs';
import { seedScores, seedVotes } from './support/scores.mjs';
import { openScreen, seedShow, useShowServer, text } from './support/show.mjs';

const env = useShowServer();

const resolutions = [
  { width: 1024, height: 768 },
  { width: 1280, height: 720 },
  { width: 1600, height: 900 },
  { width: 1920, height: 1080 },
  { width: 3840, height: 2160 },
];

// One round of `count` players; the scores (one judge, plain average) give ties, the last `unscored`
// players have none.
async function seedRound(name, count, unscored) {
  const songs = ['《我和我的祖国》独唱选段', '《青花瓷》', '《茉莉花》民歌改编版', '《夜曲》'];
  const players = Array.from({ length: count }, (_, i) => [`选手${String(i + 1).padStart(2, '0')}`, `第${i + 1}组`, songs[i % 4]]);
  const show = await seedShow(env.server, {
    name,
    rounds: [{ name: '决赛', captions: ['姓名', '组别', '曲目'], players }],
    judges: ['王老师'],
    setting: { score_rule: '1', round_num: '1' },
  });
  const [round] = show.rounds;
  const seeder = await env.browser.newPage();
  await seeder.goto(`${env.server.origin}/favicon.ico`);
  // 95, 92, then pairs: 90 90 (rows 3 and 4 share place 3), 88 88, ...
  const scoreOf = (i) => (i === 0 ? 95 : i === 1 ? 92 : 90 - 2 * Math.floor((i - 2) / 2));
  for (const [i, player] of round.players.slice(0, count - unscored).entries()) {
    await seedScores(seeder, { acid: show.acid, gradeId: round.id, playerId: player.id,
      scores: [{ judges_id: show.judges[0].id, score: String(scoreOf(i)) }] });
  }
  await seeder.close();
  return show;
}

// The rows of the ranking page shown, as the hall sees them, with what would hide a part of one.
function shownRows(page) {
  return page.evaluate(() => {
    const section = document.querySelector('[data-test=rank]');
    const bounds = section.getBoundingClientRect();
    const label = document.querySelector('.rank-page')?.getBoundingClientRect();
    const cells = [...section.querySelectorAll('th, td, .rank-title, .rank-page')];
    const clipped = cells
      .filter((c) => c.scrollWidth > c.clientWidth + 1 || c.scrollHeight > c.clientHeight + 1)
      .map((c) => c.innerText.trim());
    return {
      label: document.querySelector('.rank-page')?.innerText ?? '',
      clipped,
      rows: [...section.querySelectorAll('tbody tr')].map((tr) => {
        const box = tr.getBoundingClientRect();
        const sort = tr.querySelector('.sort .rank-number');
        const style = getComputedStyle(sort);
        return {
          id: tr.dataset.player,
          rank: tr.querySelector('.sort').innerText.replace(/\s+/g, ''),
          state: tr.querySelector('.rank-score').dataset.state,
          look: [style.fontSize, style.fontWeight, style.color].join(' '),
          inside: box.top >= bounds.top - 0.5 && box.bottom <= bounds.bottom + 0.5 && box.bottom <= innerHeight + 0.5 &&
            box.left >= -0.5 && box.right <= innerWidth + 0.5 && (!label || box.bottom <= label.top + 0.5),
        };
      }),
    };
  });
}

const pageLabel = async (page) => {
  const label = page.locator('.rank-page');
  return (await label.count()) ? label.innerText() : '第 1 / 1 页';
};

test('the ranking pages through every player at every resolution; ties look alike; the unscored are unranked; arrows turn pages', async () => {
  const shows = [await seedRound('八人排名', 8, 2), await seedRound('四十人排名', 40, 6)];
  const errors = [];
  for (const show of shows) {
    const { context, page } = await openScreen(env.browser, env.server, show, errors);
    const onStage = await text(page, '[data-test=player-name]');
    await page.keyboard.press('r');
    await page.locator('[data-test=rank] tbody tr').first().waitFor();
    await page.keyboard.press('h');
    const everyone = new Set(show.rounds[0].players.map((p) => p.id));
    for (const viewport of resolutions) {
      const where = `${show.name} at ${viewport.width}x${viewport.height}`;
      await page.setViewportSize(viewport);
      // Back to the first page (the ranking may have turned by itself meanwhile).
      await page.keyboard.press('r');
      await page.keyboard.press('r');
      await page.locator('[data-test=rank] tbody tr').first().waitFor();
      await page.waitForFunction(() => document.querySelector('.rank-page')?.innerText.startsWith('第 1 /') ?? true);
      const looks = {};
      // Each page once, whichever way it got there (the ranking also turns by itself every few seconds).
      const byPage = new Map();
      let pages = 1;
      for (let turns = 0; turns < 200 && byPage.size < pages; ++turns) {
        const shown = await shownRows(page);
        const [, n, of] = /第 (\d+) \/ (\d+) 页/.exec(shown.label || '第 1 / 1 页').map(Number);
        pages = of;
        if (!byPage.has(n)) {
          byPage.set(n, shown.rows.map((r) => r.id));
          assert.deepEqual(shown.clipped, [], `${where} page ${n}: text cut off`);
          for (const row of shown.rows) {
            assert.ok(row.inside, `${where} page ${n}: row of ${row.id} outside the screen or under the page number`);
            if (row.state === 'scored') (looks[row.rank] ||= new Set()).add(row.look);
            else assert.equal(row.rank, '—', `${where}: an unscored player has no rank`);
          }
          // The unranked come after every ranked player.
          const states = shown.rows.map((r) => r.state);
          const first = states.indexOf('unscored');
          assert.ok(first === -1 || states.slice(first).every((s) => s === 'unscored'), where);
          if (n === 1 || n === pages) {
            await page.screenshot({ path: join(artifactsDir, `walkthrough-ranking-${everyone.size}-${viewport.width}-p${n}.png`) });
          }
        }
        if (byPage.size === pages) break;
        // The arrow turns the ranking shown, not the player on stage behind it.
        await page.keyboard.press('ArrowRight');
        await page.waitForFunction((was) => document.querySelector('.rank-page')?.innerText !== was, shown.label);
      }
      const seen = [...byPage.values()].flat();
      assert.equal(seen.length, everyone.size, `${where}: ${seen.length} rows over ${pages} pages`);
      assert.deepEqual(new Set(seen), everyone, `${where}: every player once`);
      // Tied players are drawn alike: one look per shared rank.
      for (const [rank, set] of Object.entries(looks)) assert.equal(set.size, 1, `${where}: rank ${rank} drawn as ${[...set]}`);
      assert.ok(Object.keys(looks).some((r) => r.endsWith('并列')), `${where}: a tie is shown`);
      // The operator's bar, shown while the mouse moves, has the page make room for it: no row under it.
      await page.mouse.move(viewport.width / 2, viewport.height / 2);
      await page.waitForFunction(() => {
        const bar = document.querySelector('[data-test=controls]');
        const top = bar.getBoundingClientRect().top;
        const rows = [...document.querySelectorAll('[data-test=rank] tbody tr, .rank-page')];
        return !bar.classList.contains('hidden') && rows.length && rows.every((r) => r.getBoundingClientRect().bottom <= top + 0.5);
      }, null, { timeout: 10000 });
      await page.keyboard.press('h');
      // ← from the first page goes to the last: still the ranking, the stage untouched.
      if (pages > 1) {
        const now = Number(/第 (\d+)/.exec(await pageLabel(page))[1]);
        await page.keyboard.press('ArrowLeft');
        const want = `第 ${now === 1 ? pages : now - 1} /`;
        await page.waitForFunction((w) => document.querySelector('.rank-page')?.innerText.startsWith(w), want);
      }
    }
    await page.keyboard.press('Escape');
    assert.equal(await text(page, '[data-test=player-name]'), onStage);
    await context.close();
  }
  assert.deepEqual(errors, []);
});

test('with voting on the stage and the ranking show both parts, their weights and the audience, legibly; the bar never covers the cards', async () => {
  const show = await seedShow(env.server, {
    name: '投票占比展示',
    rounds: [{ name: '决赛', captions: ['姓名', '曲目'], players: [['张三', '青花瓷'], ['李四', '夜曲']] }],
    judges: ['王老师', '李老师', '张老师', '赵老师', '钱老师'],
    setting: { score_rule: '1', round_num: '2', min_score: '0', max_score: '100', judges_rate: '60', viewer_rate: '40' },
  });
  const voting = await env.server.api('gradeVote/editSetting', { acid: show.acid, audience_vote: '1' });
  assert.equal(voting.code, 0, voting.msg);
  const [round] = show.rounds;
  const seeder = await env.browser.newPage();
  await seeder.goto(`${env.server.origin}/favicon.ico`);
  await seedScores(seeder, { acid: show.acid, gradeId: round.id, playerId: round.players[1].id,
    scores: [{ judges_id: show.judges[0].id, score: '70' }] });
  // 张三: judges 85, 90, 80 (average 85); the audience 8 of 10, which reads 77.78 on 0-100: 82.11.
  await seedScores(seeder, { acid: show.acid, gradeId: round.id, playerId: round.players[0].id,
    scores: ['85', '90', '80'].map((score, i) => ({ judges_id: show.judges[i].id, score })) });
  await seedVotes(seeder, { acid: show.acid, gradeId: round.id, playerId: round.players[0].id, votes: [8] });
  await seeder.close();

  const errors = [];
  const { context, page } = await openScreen(env.browser, env.server, show, errors);
  await page.locator('[data-test=total]', { hasText: '82.11' }).waitFor();
  const parts = page.locator('[data-test=total-parts]');
  await parts.filter({ hasText: '评委 85.00 × 60%' }).filter({ hasText: '观众 77.78 × 40%' }).waitFor();
  await page.locator('[data-test=audience-figure]', { hasText: '观众 1 票 · 平均 8.00（1–10 分）' }).waitFor();
  await page.locator('[data-test=audience-scaled]', { hasText: '折合 0–100 分：77.78' }).waitFor();
  for (const viewport of resolutions) {
    const where = `stage at ${viewport.width}x${viewport.height}`;
    await page.setViewportSize(viewport);
    const minSize = Math.max(20, viewport.height * 0.025);
    await assertLegible(page, '[data-test=total-parts] *, [data-test=audience] p', where, { minSize });
    // The operator's bar, shown while the mouse moves, stays clear of the judges' cards and the result.
    await page.mouse.move(10 + viewport.width / 4, 10);
    await page.locator('[data-test=controls]:not(.hidden)').waitFor();
    await assertLaidOut(page, ['[data-test=controls]', '[data-test=judges]', '[data-test=result]', '[data-test=audience]',
      '[data-test=player-name]'], `${where} with the control bar`);
    // Cut off: overflowing an element that clips, or reaching out of its box.
    const clipped = await page.locator('[data-test=result] *, [data-test=audience] *').evaluateAll((els) =>
      els.filter((e) => {
        const box = e.closest('[data-test=result], [data-test=audience]').getBoundingClientRect();
        const own = e.getBoundingClientRect();
        const clips = getComputedStyle(e).overflow !== 'visible';
        return (clips && (e.scrollWidth > e.clientWidth + 1 || e.scrollHeight > e.clientHeight + 1)) ||
          own.left < box.left - 0.5 || own.right > box.right + 0.5 || own.top < box.top - 0.5 || own.bottom > box.bottom + 0.5;
      }).map((e) => e.outerHTML.slice(0, 80)));
    assert.deepEqual(clipped, [], `${where}: text cut off`);
    await page.screenshot({ path: join(artifactsDir, `walkthrough-ranking-stage-vote-${viewport.width}.png`) });
    await page.keyboard.press('h');
  }

  await page.keyboard.press('r');
  const head = page.locator('[data-test=rank] thead');
  await head.filter({ hasText: '评委 60%' }).filter({ hasText: '观众 40%' }).waitFor();
  const row = page.locator(`[data-test=rank] tr[data-player="${round.players[0].id}"]`);
  await row.locator('[data-part=audience]', { hasText: '77.78' }).waitFor();
  assert.equal((await row.locator('[data-part=votes]').innerText()).trim(), '1 票');
  assert.equal((await row.locator('[data-part=judges]').innerText()).trim(), '85.00');
  for (const viewport of resolutions) {
    await page.setViewportSize(viewport);
    await assertLegible(page, '[data-test=rank] th, [data-test=rank] [data-part]', `ranking at ${viewport.width}x${viewport.height}`,
      { minSize: Math.max(20, viewport.height * 0.025) });
    await page.screenshot({ path: join(artifactsDir, `walkthrough-ranking-vote-${viewport.width}.png`) });
  }
  await context.close();
  assert.deepEqual(errors, []);
});

test('the management ranking and the vote statistics follow scores and votes while open, the ranking with both parts and their weights', async () => {
  const show = await seedShow(env.server, {
    name: '管理页实时排名',
    rounds: [{ name: '决赛', captions: ['姓名'], players: [['张三'], ['李四']] }],
    setting: { score_rule: '1', round_num: '2', min_score: '0', max_score: '100', judges_rate: '60', viewer_rate: '40' },
  });
  const voting = await env.server.api('gradeVote/editSetting', { acid: show.acid, audience_vote: '1' });
  assert.equal(voting.code, 0, voting.msg);
  const [round] = show.rounds;
  const { openManage } = manageTools(env);
  const { context, page } = await openManage(`/manage/activity/${show.acid}/results`);
  await page.selectOption('select[name=grade_id]', round.id);
  await page.getByRole('button', { name: '查看排名' }).click();
  const row = page.locator(`table.rank tr[data-player="${round.players[0].id}"]`);
  await row.locator('.total', { hasText: '未评分' }).waitFor();

  // The step of the walk-through: scores and votes come in while the organiser watches the ranking.
  const seeder = await context.newPage();
  await seeder.goto(`${env.server.origin}/favicon.ico`);
  await seedScores(seeder, { acid: show.acid, gradeId: round.id, playerId: round.players[0].id,
    scores: ['85', '90', '80'].map((score, i) => ({ judges_id: show.judges[i].id, score })) });
  await row.locator('[data-part=judges]', { hasText: '85.00' }).waitFor();
  // The vote statistics, open on another tab, follow too.
  const stats = await context.newPage();
  await stats.goto(`${env.server.origin}/html#/manage/activity/${show.acid}/audience`);
  const counted = stats.locator(`[data-test=vote-counts] tr[data-player="${round.players[0].id}"] td:nth-child(2)`);
  await stats.locator('[data-test=vote-counts]').waitFor();
  await seedVotes(seeder, { acid: show.acid, gradeId: round.id, playerId: round.players[0].id, votes: [8] });
  await row.locator('[data-part=audience]', { hasText: '77.78' }).waitFor();
  await counted.filter({ hasText: '1' }).waitFor();
  await row.locator('.total', { hasText: '82.11' }).waitFor();
  assert.equal((await row.locator('[data-part=votes]').innerText()).trim(), '1');
  const head = page.locator('table.rank thead');
  await head.filter({ hasText: '评委成绩 60%' }).filter({ hasText: '观众成绩 40%' }).waitFor();
  await page.screenshot({ path: join(artifactsDir, 'walkthrough-ranking-manage.png') });
  await context.close();
});
