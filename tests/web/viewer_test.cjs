// SPDX-License-Identifier: GPL-3.0-or-later
// The before-and-after viewer, worked from the keyboard alone: a reduced
// file's View button opens it; at 1:1 one picture pixel covers one screen
// pixel, on a display of pixel ratio 1 and of 2; the zoom multiplies that;
// the split view shows the output at the input's size, cut where the
// slider stands; each file's Download button gives its output.
//   node viewer_test.cjs PAGE_DIR GLOMPH SOURCE_DIR
'use strict';
const h = require('./harness.cjs');

const {pageDir, glomph, fixtures: [source]} = h.arguments_();
const sample = h.path.join(source, 'sample/screenshot.png');

// The CSS sizes of the viewer's pictures, in screen pixels.
const shown = (page) => page.evaluate(() => Object.fromEntries(
  ['before', 'after', 'split-before', 'split-after'].map((id) => {
    const box = document.getElementById(id).getBoundingClientRect();
    return [id, [box.width * devicePixelRatio, box.height * devicePixelRatio]];
  })));

// Tabs (backwards with `back`) until `matches` says the focus is there.
async function tabUntil(page, matches, back = false) {
  for (let presses = 0; presses < 40; presses++) {
    if (back) await page.keyboard.down('Shift');
    await page.keyboard.press('Tab');
    if (back) await page.keyboard.up('Shift');
    if (await page.evaluate(matches)) return;
  }
  throw new Error(`the focus never reached the control: ${matches}`);
}

(async () => {
  const native = h.reduceNatively(glomph, sample, {}, h.scratch('native'));
  for (const ratio of [1, 2]) {
    await h.withPage(pageDir, async (page) => {
      await page.setViewport({width: 1400, height: 1000, deviceScaleFactor: ratio});
      const [job] = await h.reduceInPage(page, [sample]);
      h.assert.equal(job.state, 'done', job.message);

      await tabUntil(page, () => document.activeElement.textContent === 'View');
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => !document.getElementById('viewer').hidden &&
                                       document.getElementById('after').complete);
      let sizes = await shown(page);
      h.assert.deepEqual(sizes.before, [800, 600], `1:1 at pixel ratio ${ratio}`);
      h.assert.deepEqual(sizes.after, [533, 400], `1:1 at pixel ratio ${ratio}`);

      await page.focus('#zoom');
      await page.keyboard.press('ArrowDown');  // 2x
      sizes = await shown(page);
      h.assert.deepEqual(sizes.after, [1066, 800], `2x at pixel ratio ${ratio}`);

      await tabUntil(page, () => document.activeElement.name === 'view', true);
      await page.keyboard.press('ArrowRight');  // the split view
      h.assert.equal(await page.$eval('#split-view', (view) => view.hidden), false);
      h.assert.equal(await page.$eval('#side', (view) => view.hidden), true);
      sizes = await shown(page);
      h.assert.deepEqual(sizes['split-after'], sizes['split-before']);
      await page.focus('#split');
      await page.keyboard.press('Home');
      h.assert.equal(await page.$eval('#split-after', (image) => image.style.clipPath), 'inset(0px 0px 0px 0%)');
      await page.keyboard.press('End');
      h.assert.equal(await page.$eval('#split-after', (image) => image.style.clipPath), 'inset(0px 0px 0px 100%)');

      const saved = await h.downloadOf(page, 'tr.done button[aria-label^="Download"]');
      h.assert.equal(saved.name, native.name);
      h.assert.ok(saved.bytes.equals(native.output), 'the downloaded output differs from glomph\'s');
    });
  }
  console.log('the viewer at 1:1, 2x and split, from the keyboard, at pixel ratios 1 and 2');
})().catch((error) => {
  console.error(error);
  process.exit(1);
});
