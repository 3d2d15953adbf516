// SPDX-License-Identifier: GPL-3.0-or-later
// What the page's browser tests share: the page served from its built
// folder on 127.0.0.1, a new headless Chromium of Debian's with an empty
// profile, every request the page makes recorded (only the page's own files
// may be asked for), files given to the page as a person picks them, and
// native glomph run on the same files.
//
// The page's folder, the native program and the fixtures come from the
// command line:  node TEST.cjs PAGE_DIR GLOMPH_PROGRAM FIXTURE_DIR...
// A test exits 77 (skipped) when there is no Chromium or no built page.
'use strict';
const assert = require('node:assert/strict');
const childProcess = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const SKIPPED = 77;

function skip(reason) {
  console.log(`skipped: ${reason}`);
  process.exit(SKIPPED);
}

function findChromium() {
  if (process.env.GLOMPH_CHROMIUM) return process.env.GLOMPH_CHROMIUM;
  for (const name of ['chromium', 'chromium-browser']) {
    for (const folder of (process.env.PATH || '').split(':')) {
      const candidate = path.join(folder, name);
      if (folder && fs.existsSync(candidate)) return candidate;
    }
  }
  return null;
}

function arguments_() {
  const [pageDir, glomph, ...fixtures] = process.argv.slice(2);
  if (!pageDir || !fs.existsSync(path.join(pageDir, 'glomph.wasm'))) skip(`no built page in ${pageDir}`);
  return {pageDir: path.resolve(pageDir), glomph, fixtures};
}

let puppeteer;
try {
  puppeteer = require('puppeteer-core');
} catch {
  skip('puppeteer-core is not installed (scripts/build-web installs it)');
}

function scratch(name) {
  return fs.mkdtempSync(path.join(os.tmpdir(), `glomph-web-${name}-`));
}

// Serves the page; resolves to {url, stop}.
function serve(pageDir) {
  return new Promise((resolve, reject) => {
    const server = childProcess.spawn('python3', [path.join(pageDir, 'serve.py'), pageDir],
                                      {stdio: ['ignore', 'pipe', 'inherit']});
    let text = '';
    server.stdout.on('data', (chunk) => {
      text += chunk;
      const found = /http:\/\/127\.0\.0\.1:\d+\//.exec(text);
      if (found) {
        resolve({url: found[0], stop: () => new Promise((done) => {
          if (server.exitCode !== null || server.signalCode !== null) return done();
          server.once('exit', done);
          server.kill();
        })});
      }
    });
    server.once('exit', (code) => reject(new Error(`serve.py ended (${code}) before it printed its address`)));
  });
}

// Opens the page in a new browser and waits until every worker has started.
// `run(page, server)` does the test (server.stop() takes the page's origin
// away); afterwards every request the page made is
// checked to be one of the page's own files.
async function withPage(pageDir, run, {query = ''} = {}) {
  const chromium = findChromium();
  if (!chromium) skip('no chromium on PATH (or in GLOMPH_CHROMIUM)');
  const server = await serve(pageDir);
  const profile = scratch('profile');
  const args = ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
                '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({executablePath: chromium, args, headless: true, pipe: true,
                                          ignoreDefaultArgs: true, defaultViewport: {width: 1280, height: 900}});
  const requests = [];
  const problems = [];
  try {
    const page = await browser.newPage();
    page.on('request', (request) => requests.push(request.url()));
    page.on('pageerror', (error) => problems.push(String(error)));
    page.on('console', (message) => {
      if (message.type() === 'error') problems.push(message.text());
    });
    await page.goto(server.url + query);
    await page.waitForFunction(() => window.glomphPage && window.glomphPage.ready(), {timeout: 0});
    const result = await run(page, server);
    const own = new Set(fs.readdirSync(pageDir).map((name) => server.url + name));
    own.add(server.url + query);
    for (const url of requests) {
      if (url.startsWith('blob:') || url.startsWith('data:')) continue;
      assert.ok(own.has(url.split('?')[0].split('#')[0]) || url === server.url + query,
                `the page asked for ${url}, which is not one of its own files`);
    }
    assert.deepEqual(problems, [], 'the page reported errors');
    return result;
  } finally {
    await browser.close();
    await server.stop();
    fs.rmSync(profile, {recursive: true, force: true});
  }
}

// Sets the page's options as a person would: {scale: 'P:Q', colours, dither}.
async function setOptions(page, options) {
  await page.select('#scale', options.scale || '3:2');
  await page.$eval('#colours', (input, value) => {
    input.value = String(value);
    input.dispatchEvent(new Event('change'));
  }, options.colours || 256);
  await page.select('#dither', options.dither || 'smooth');
}

// Clicks the button `selector` and gives the bytes of the file the page
// then downloads, once the browser has it whole.
async function downloadOf(page, selector) {
  const folder = scratch('download');
  const client = await page.createCDPSession();
  await client.send('Browser.setDownloadBehavior', {behavior: 'allow', downloadPath: folder, eventsEnabled: true});
  const done = new Promise((resolve, reject) => client.on('Browser.downloadProgress', (event) => {
    if (event.state === 'completed') resolve();
    if (event.state === 'canceled') reject(new Error('the download was cancelled'));
  }));
  await page.click(selector);
  await done;
  await client.detach();
  const [name] = fs.readdirSync(folder);
  const bytes = fs.readFileSync(path.join(folder, name));
  fs.rmSync(folder, {recursive: true});
  return {name, bytes};
}

// Empties the page's list, as its button does.
async function clearList(page) {
  await page.evaluate(() => {
    const clear = document.querySelector('#clear');
    if (!clear.disabled) clear.click();
  });
}

// Drops files or folders on the page's drop zone, as the desktop's file
// manager does (the browser reads dropped folders through).
async function dropOnPage(page, paths) {
  const client = await page.createCDPSession();
  const box = await (await page.$('#drop')).boundingBox();
  const at = {x: box.x + box.width / 2, y: box.y + box.height / 2};
  const data = {items: [], files: paths, dragOperationsMask: 1};
  for (const type of ['dragEnter', 'dragOver', 'drop']) {
    await client.send('Input.dispatchDragEvent', {type, ...at, data});
  }
  await client.detach();
}

// Gives the files to the page, through its file picker, its folder picker
// (`how`: 'folder') or a drop ('drop'); waits until all are reduced or
// failed, and gives each job: {path, outputPath, state, message, output
// (Buffer or null)}.
async function reduceInPage(page, files, how = 'files') {
  await clearList(page);
  if (how === 'drop') {
    await dropOnPage(page, files);
  } else {
    await (await page.$(how === 'folder' ? '#pick-folder' : '#pick-files')).uploadFile(...files);
  }
  await page.waitForFunction((count) => window.glomphPage.jobs.length >= count, {timeout: 0},
                             how === 'files' ? files.length : 1);
  await page.evaluate(() => window.glomphPage.whenIdle());
  const jobs = await page.evaluate(() => window.glomphPage.jobs.map((job) => ({
    path: job.path, outputPath: job.outputPath, state: job.state, message: job.message,
    output: job.output ? btoa(Array.from(job.output, (byte) => String.fromCharCode(byte)).join('')) : null,
  })));
  return jobs.map((job) => ({...job, output: job.output === null ? null : Buffer.from(job.output, 'base64')}));
}

// The native program's command-line words for the page's options.
function nativeWords(options) {
  const words = [];
  const scale = options.scale || '3:2';
  if (scale === '2:1') words.push('--half');
  else if (scale !== '3:2') words.push('--scale', scale);
  if (options.colours) words.push('--colours', String(options.colours));
  if (options.dither === 'full') words.push('--dither');
  if (options.dither === 'none') words.push('--no-dither');
  return words;
}

// Runs native glomph on `file` into a new folder inside `folder`: {status,
// name (of the output, as glomph named it), output (Buffer), message}.
function reduceNatively(glomph, file, options, folder) {
  const out = fs.mkdtempSync(path.join(folder, 'out-'));
  const run = childProcess.spawnSync(glomph, [...nativeWords(options), '-j', '1', '-d', out, file],
                                     {encoding: 'buffer'});
  const [name] = fs.readdirSync(out);
  return {status: run.status, name, output: name ? fs.readFileSync(path.join(out, name)) : null,
          message: run.stderr.toString().trim()};
}

module.exports = {assert, fs, path, scratch, skip, arguments_, withPage, setOptions, downloadOf, clearList, dropOnPage, reduceInPage,
                  reduceNatively, nativeWords};
