// SPDX-License-Identifier: GPL-3.0-or-later
// The web page against native glomph, in headless Chromium (bench/web-run):
//   - the 1920 x 1080 shot, one thread each: native glomph -j 1 (the whole
//     process) against a warm page worker (the file's time in the worker),
//     and the first file of a new page against a warm one;
//   - a folder of shots: glomph -j N -r against the page's pool of N
//     workers, from handing the files over to the last one done;
//   - the worker's memory after each picture (WebAssembly memory only grows:
//     a new worker's memory after one file is that file's peak).
// Prints a table and the ratios to the goals (warm at most 1.3x native, the
// first file at most 1.5x a warm one).
//   node web_bench.cjs PAGE_DIR GLOMPH BIG_SHOT FOLDER POOL RUNS
'use strict';
const childProcess = require('node:child_process');
const h = require('../tests/web/harness.cjs');

const [pageDir, glomph, bigShot, folder, poolText, runsText] = process.argv.slice(2);
const pool = Number(poolText);
const runs = Number(runsText);
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

function nativeSeconds(words) {
  const out = h.scratch('bench-native');
  const times = [];
  for (let run = 0; run < runs; run++) {
    const start = process.hrtime.bigint();
    const result = childProcess.spawnSync(glomph, ['-f', '-q', '-d', out, ...words]);
    times.push(Number(process.hrtime.bigint() - start) / 1e9);
    if (result.status !== 0) throw new Error(result.stderr.toString());
  }
  h.fs.rmSync(out, {recursive: true});
  return median(times);
}

// Reduces `files` in the page, `times` times; each time's jobs' timings.
async function pageRuns(page, files, times, options = {}) {
  const results = [];
  for (let run = 0; run < times; run++) {
    await h.clearList(page);
    const handedOver = await page.evaluate(() => performance.now());
    if (options.folder) await h.dropOnPage(page, files);
    else await (await page.$('#pick-files')).uploadFile(...files);
    await page.waitForFunction(() => window.glomphPage.jobs.length > 0, {timeout: 0});
    await page.evaluate(() => window.glomphPage.whenIdle());
    results.push(await page.evaluate((start) => {
      const jobs = window.glomphPage.jobs;
      if (jobs.some((job) => job.state !== 'done')) throw new Error(jobs.find((job) => job.state !== 'done').message);
      return {wall: (Math.max(...jobs.map((job) => job.finished)) - start) / 1000,
              each: jobs.map((job) => (job.finished - job.started) / 1000),
              memory: Math.max(...jobs.map((job) => job.memory))};
    }, handedOver));
  }
  return results;
}

(async () => {
  const nativeBig = nativeSeconds(['-j', '1', bigShot]);
  const nativeFolderOne = nativeSeconds(['-j', '1', '-r', folder]);
  const nativeFolderPool = nativeSeconds(['-j', String(pool), '-r', folder]);

  // A warm worker: the shot again and again in a page of one worker.
  const warm = await h.withPage(pageDir, (page) => pageRuns(page, [bigShot], runs), {query: '?workers=1'});
  const warmBig = median(warm.map((run) => run.each[0]));
  // The first file of new pages.
  const firsts = [];
  for (let run = 0; run < Math.max(3, Math.floor(runs / 3)); run++) {
    const [first] = await h.withPage(pageDir, (page) => pageRuns(page, [bigShot], 1), {query: '?workers=1'});
    firsts.push(first);
  }
  const firstBig = median(firsts.map((run) => run.each[0]));
  const bigMemory = median(firsts.map((run) => run.memory));
  const folderOne = await h.withPage(pageDir, (page) => pageRuns(page, [folder], Math.max(3, Math.floor(runs / 3)),
                                                                 {folder: true}), {query: '?workers=1'});
  const folderPool = await h.withPage(pageDir, (page) => pageRuns(page, [folder], Math.max(3, Math.floor(runs / 3)),
                                                                  {folder: true}), {query: `?workers=${pool}`});
  const pageFolderOne = median(folderOne.map((run) => run.wall));
  const pageFolderPool = median(folderPool.map((run) => run.wall));
  const count = folderOne[0].each.length;

  const row = (what, native, web) => console.log(
      `${what.padEnd(46)} ${native.toFixed(3).padStart(8)} s ${web.toFixed(3).padStart(8)} s ${(web / native).toFixed(2).padStart(6)}x`);
  console.log(`${'measure (median)'.padEnd(46)} ${'native'.padStart(10)} ${'page'.padStart(10)}  ratio`);
  row('1920 x 1080 shot, one thread, warm', nativeBig, warmBig);
  row(`${count} shots, one thread`, nativeFolderOne, pageFolderOne);
  row(`${count} shots, -j ${pool} / ${pool} workers`, nativeFolderPool, pageFolderPool);
  console.log(`first file of a new page: ${firstBig.toFixed(3)} s, ${(firstBig / warmBig).toFixed(2)}x a warm one`);
  console.log(`worker memory after the 1920 x 1080 shot: ${(bigMemory / 2 ** 20).toFixed(0)} MiB; ` +
              `after ${count} shots in one worker: ${(folderOne[0].memory / 2 ** 20).toFixed(0)} MiB`);
  const goals = [['warm shot at most 1.3x native', warmBig / nativeBig <= 1.3],
                 ['folder, one thread, at most 1.3x native', pageFolderOne / nativeFolderOne <= 1.3],
                 [`folder, ${pool} workers, at most 1.3x glomph -j ${pool}`, pageFolderPool / nativeFolderPool <= 1.3],
                 ['first file at most 1.5x a warm one', firstBig / warmBig <= 1.5]];
  for (const [goal, met] of goals) console.log(`${met ? 'met   ' : 'MISSED'} ${goal}`);
})().catch((error) => {
  console.error(error);
  process.exit(1);
});
