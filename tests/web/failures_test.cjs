// SPDX-License-Identifier: GPL-3.0-or-later
// Files the engine cannot reduce, among good ones: a file that is no
// picture, a truncated PNG, a PNG beyond the size limits and an empty file
// each get their line, with glomph's own words, while the good files around
// them are reduced as glomph reduces them; and a file that needs more memory
// than a worker has (set low for the test) is refused before it runs.
//   node failures_test.cjs PAGE_DIR GLOMPH SOURCE_DIR
'use strict';
const zlib = require('node:zlib');
const h = require('./harness.cjs');

const {pageDir, glomph, fixtures: [source]} = h.arguments_();
const folder = h.scratch('failures');
const sample = h.fs.readFileSync(h.path.join(source, 'sample/screenshot.png'));

function pngHeader(width, height) {
  const chunk = (type, data) => {
    const length = Buffer.alloc(4);
    length.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(zlib.crc32 ? zlib.crc32(body) : crc32(body));
    return Buffer.concat([length, body, crc]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', header),
                        chunk('IDAT', zlib.deflateSync(Buffer.alloc(64))), chunk('IEND', Buffer.alloc(0))]);
}

function crc32(bytes) {
  let crc = 0xffffffff;
  for (const byte of bytes) {
    crc ^= byte;
    for (let k = 0; k < 8; k++) crc = crc & 1 ? 0xedb88320 ^ (crc >>> 1) : crc >>> 1;
  }
  return (crc ^ 0xffffffff) >>> 0;
}

const files = {
  'a-good.png': sample,
  'b-not-a-picture.png': Buffer.from('these are words, not a picture\n'.repeat(8)),
  'c-good.bmp': h.fs.readFileSync(h.path.join(source, 'sample/screenshot.bmp')),
  'd-truncated.png': sample.subarray(0, Math.floor(sample.length / 2)),
  'e-too-large.png': pngHeader(40000, 40000),
  'f-empty.bmp': Buffer.alloc(0),
  'g-good.png': sample,
  'h-good-bmp-named.txt': h.fs.readFileSync(h.path.join(source, 'sample/screenshot.bmp')),
};
const paths = Object.entries(files).map(([name, bytes]) => {
  h.fs.writeFileSync(h.path.join(folder, name), bytes);
  return h.path.join(folder, name);
});

(async () => {
  await h.withPage(pageDir, async (page) => {
    const jobs = await h.reduceInPage(page, paths);
    const native = h.scratch('native');
    for (const [index, file] of paths.entries()) {
      const name = h.path.basename(file);
      const expected = h.reduceNatively(glomph, file, {}, native);
      const job = jobs[index];
      if (name.includes('good')) {
        h.assert.equal(job.state, 'done', `${name}: ${job.message}`);
        h.assert.ok(job.output.equals(expected.output), `${name}: the page's output differs from glomph's`);
        h.assert.equal(job.outputPath, expected.name, `${name}: the output's name`);
      } else {
        h.assert.notEqual(expected.status, 0, `glomph reduced ${name}`);
        h.assert.equal(job.state, 'failed', `${name} was not refused`);
        h.assert.ok(job.message.length > 0 && expected.message.endsWith(job.message),
                    `${name}: the page says "${job.message}", glomph "${expected.message}"`);
      }
    }
    // The lines a person reads: each failed file's row names it and says why.
    const lines = await page.$$eval('tr.failed', (rows) => rows.map((row) =>
      [row.querySelector('.name').textContent, row.querySelector('.state').textContent]));
    h.assert.deepEqual(lines, jobs.filter((job) => job.state === 'failed')
        .map((job) => [job.path, `failed: ${job.message}`]));
    h.assert.equal(lines.length, 4);
    h.fs.rmSync(native, {recursive: true});
  });
  // A file that needs more memory than a worker has is refused before it
  // runs, and the small one beside it is still reduced.
  const small = h.path.join(source, 'sample/screenshot.bmp');
  await h.withPage(pageDir, async (page) => {
    const [tooLarge, fits] = await h.reduceInPage(page, [h.path.join(folder, 'a-good.png'), small]);
    h.assert.equal(tooLarge.state, 'failed');
    h.assert.match(tooLarge.message, /^too large for this page: it needs [\d.]+ MiB, a worker has at most 40 MiB/);
    h.assert.equal(fits.state, 'done', fits.message);
  }, {query: '?worker-memory=40'});
  console.log('four files refused with their lines, the good ones reduced; one beyond the memory refused');
  h.fs.rmSync(folder, {recursive: true});
})().catch((error) => {
  console.error(error);
  process.exit(1);
});
