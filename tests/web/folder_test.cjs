// SPDX-License-Identifier: GPL-3.0-or-later
// A folder of 50 screen shots in subfolders dropped on the page: every
// picture reduced (the file that is not a picture and glomph's own earlier
// output left out, as glomph -r leaves them), and the ZIP of all outputs
// that its button downloads holding exactly what glomph -r -d writes,
// folders kept; all with the network off once the page is loaded. The
// folder picker gives the same files.
//   node folder_test.cjs PAGE_DIR GLOMPH SOURCE_DIR
'use strict';
const childProcess = require('node:child_process');
const h = require('./harness.cjs');

const {pageDir, glomph, fixtures: [source]} = h.arguments_();
const fflate = require('fflate');
const top = h.scratch('folder');
const shots = h.path.join(top, 'shots');
childProcess.execFileSync('/usr/bin/python3', [h.path.join(source, 'tests/web/make_pictures.py'), 'folder',
                                               h.path.join(source, 'sample/screenshot.png'), shots, '50']);
h.fs.writeFileSync(h.path.join(shots, 'notes.txt'), 'not a picture\n');
h.fs.copyFileSync(h.path.join(source, 'sample/screenshot-glomph.png'), h.path.join(shots, 'old-glomph.png'));

function filesBelow(folder, prefix = '') {
  return h.fs.readdirSync(folder, {withFileTypes: true}).flatMap((entry) => entry.isDirectory() ?
      filesBelow(h.path.join(folder, entry.name), `${prefix}${entry.name}/`) : [`${prefix}${entry.name}`]);
}

(async () => {
  const native = h.path.join(top, 'native');
  const run = childProcess.spawnSync(glomph, ['-r', '-d', native, shots]);
  h.assert.equal(run.status, 0, run.stderr.toString());
  const expected = filesBelow(native).sort();
  h.assert.equal(expected.length, 50);

  const zip = await h.withPage(pageDir, async (page, server) => {
    // Once loaded, the page needs nothing from where it came from, not even
    // for the workers that replace those that have grown (here every one).
    await server.stop();
    const jobs = await h.reduceInPage(page, [shots], 'drop');
    h.assert.equal(jobs.length, 50, `the page took ${jobs.map((job) => job.path).join(', ')}`);
    for (const job of jobs) h.assert.equal(job.state, 'done', `${job.path}: ${job.message}`);
    const zip = await h.downloadOf(page, '#zip');
    h.assert.equal(zip.name, 'glomph.zip');
    const picked = await h.reduceInPage(page, [shots], 'folder');
    h.assert.deepEqual(picked.map((job) => [job.path, job.state]), jobs.map((job) => [job.path, job.state]));
    return zip.bytes;
  }, {query: '?worker-keep=1'});
  const entries = fflate.unzipSync(new Uint8Array(zip));
  h.assert.deepEqual(Object.keys(entries).sort(), expected.map((name) => `shots/${name}`));
  for (const name of expected) {
    const want = h.fs.readFileSync(h.path.join(native, name));
    h.assert.ok(Buffer.from(entries[`shots/${name}`]).equals(want), `${name} in the ZIP differs from glomph's`);
  }
  console.log(`50 files reduced; the ZIP holds glomph's 50 outputs`);
  h.fs.rmSync(top, {recursive: true});
})().catch((error) => {
  console.error(error);
  process.exit(1);
});
