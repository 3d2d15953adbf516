// SPDX-License-Identifier: GPL-3.0-or-later
// Every kind of input the engine reads, at each scale it has and with the
// colour options, reduced in the page: each output byte for byte the one
// native glomph writes with the same options (or, where glomph refuses a
// file, the page refuses it with the same words).
//   node outputs_test.cjs PAGE_DIR GLOMPH SOURCE_DIR
'use strict';
const childProcess = require('node:child_process');
const h = require('./harness.cjs');

const {pageDir, glomph, fixtures: [source]} = h.arguments_();
const inputs = h.scratch('inputs');
childProcess.execFileSync('/usr/bin/python3', [h.path.join(source, 'tests/glomph/decoder_fixtures.py'), inputs]);
childProcess.execFileSync('/usr/bin/python3', [h.path.join(source, 'tests/web/make_pictures.py'), 'photo',
                                               h.path.join(inputs, 'photo_page.png')]);
for (const name of ['screenshot.png', 'screenshot.bmp']) {
  h.fs.copyFileSync(h.path.join(source, 'sample', name), h.path.join(inputs, name));
}
const pictures = h.fs.readdirSync(inputs).filter((name) => /\.(png|bmp)$/.test(name)).sort()
    .map((name) => h.path.join(inputs, name));
const large = pictures.filter((file) => /photo_page|screenshot/.test(file));

// The scales and dithers the native program has today.
const help = childProcess.execFileSync(glomph, ['--help']).toString();
const scales = ['3:2', '2:1', ...(help.includes('--scale') ? ['5:4', '7:4', '3:1'] : [])];
const cases = [
  ...scales.map((scale) => ({options: {scale}, files: pictures})),
  {options: {colours: 16}, files: large},
  {options: {colours: 64, dither: 'full'}, files: large},
  ...(help.includes('--no-dither') ? [{options: {dither: 'none'}, files: large}] : []),
];

(async () => {
  await h.withPage(pageDir, async (page) => {
    for (const {options, files} of cases) {
      await h.setOptions(page, options);
      const jobs = await h.reduceInPage(page, files);
      h.assert.equal(jobs.length, files.length);
      const native = h.scratch('native');
      for (const [index, file] of files.entries()) {
        const label = `${h.path.basename(file)} with ${JSON.stringify(options)}`;
        const expected = h.reduceNatively(glomph, file, options, native);
        const job = jobs[index];
        h.assert.equal(job.path, h.path.basename(file));
        if (expected.status === 0) {
          h.assert.equal(job.state, 'done', `${label}: ${job.message}`);
          h.assert.ok(job.output.equals(expected.output), `${label}: the page's output differs from glomph's`);
          h.assert.equal(job.outputPath, expected.name, label);
        } else {
          h.assert.equal(job.state, 'failed', `${label}: glomph refused it (${expected.message})`);
          h.assert.ok(expected.message.endsWith(job.message), `${label}: "${job.message}" vs "${expected.message}"`);
        }
      }
      h.fs.rmSync(native, {recursive: true});
      console.log(`${files.length} pictures with ${JSON.stringify(options)}: equal to glomph's`);
    }
  });
  h.fs.rmSync(inputs, {recursive: true});
})().catch((error) => {
  console.error(error);
  process.exit(1);
});
