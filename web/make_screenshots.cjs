// SPDX-License-Identifier: GPL-3.0-or-later
// Takes the README's pictures of the page, light and dark: the sample
// screen shot, a photograph page and a file that is not a picture dropped
// on it, the sample shown before and after.
//   NODE_PATH=BUILD/npm/node_modules node web/make_screenshots.cjs BUILD/page OUT_DIR
'use strict';
const childProcess = require('node:child_process');
const h = require('../tests/web/harness.cjs');

const [pageDir, out] = process.argv.slice(2);
const top = h.path.join(__dirname, '..');
const inputs = h.scratch('screenshots');
h.fs.copyFileSync(h.path.join(top, 'sample/screenshot.png'), h.path.join(inputs, 'screenshot.png'));
childProcess.execFileSync('/usr/bin/python3', [h.path.join(top, 'tests/web/make_pictures.py'), 'photo',
                                               h.path.join(inputs, 'photo-page.png')]);
h.fs.writeFileSync(h.path.join(inputs, 'notes.png'), 'not a picture\n');

(async () => {
  for (const scheme of ['light', 'dark']) {
    await h.withPage(pageDir, async (page) => {
      await page.emulateMediaFeatures([{name: 'prefers-color-scheme', value: scheme}]);
      await page.setViewport({width: 1200, height: 900});
      await h.reduceInPage(page, ['notes.png', 'photo-page.png', 'screenshot.png']
          .map((name) => h.path.join(inputs, name)));
      await page.click('tr.done:last-child button');
      await page.evaluate(() => document.activeElement.blur());
      await page.screenshot({path: h.path.join(out, `page-${scheme}.png`), fullPage: true});
    });
  }
  h.fs.rmSync(inputs, {recursive: true});
})().catch((error) => {
  console.error(error);
  process.exit(1);
});
