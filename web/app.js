// SPDX-License-Identifier: GPL-3.0-or-later
// The page: files in (dropped, picked, or whole folders), a pool of workers
// that reduce them (worker.js), the list of files with their reports, the
// before-and-after viewer, and the downloads. The engine runs in the
// workers; the page keeps one instance of its own only to tell from a
// file's header how much memory the file will take, so that the files in
// flight fit in the memory the page sets aside.
//
// The compiled module is fetched and compiled while the page opens and
// handed to every worker, and each worker reduces two small pictures made
// here before it takes a file, so that the first file is not the slow one.
'use strict';

const compiledModule = WebAssembly.compileStreaming(fetch('glomph.wasm'));
// The workers' code, fetched once with the page, so that a worker started
// later (one that replaces another) asks for nothing: the page goes on with
// the network off.
const workerCode = Promise.all(['glomph.js', 'engine.js', 'worker.js'].map(async (name) => {
  const response = await fetch(name);
  if (!response.ok) throw new Error(`${name}: ${response.status} ${response.statusText}`);
  return `${await response.text()}\n;\n`;
})).then((texts) => URL.createObjectURL(new Blob(texts, {type: 'text/javascript'})));

const settings = new URLSearchParams(location.search);
// The pool: a worker per core the browser reports (?workers=N sets it).
const POOL_SIZE = Math.max(1, Number(settings.get('workers')) || navigator.hardwareConcurrency || 4);
// A worker's memory is 32-bit: at most 4 GiB, less the module's own
// (?worker-memory=MiB sets less, for a browser that gives less).
const WORKER_MEMORY = Math.min(Number(settings.get('worker-memory')) * 2 ** 20 || Infinity,
                               4 * 2 ** 30 - 64 * 2 ** 20);
// The files in flight together: half the memory the browser reports
// (?memory=MiB sets it). A file that needs more than this runs alone.
const BUDGET = (Number(settings.get('memory')) * 2 ** 20) ||
               (navigator.deviceMemory || 4) * 2 ** 30 / 2;
// A worker whose memory has grown past this is replaced after its file
// (?worker-keep=MiB sets it).
const WORKER_KEEP = (Number(settings.get('worker-keep')) || 512) * 2 ** 20;
const HEADER_BYTES = 64;
// A file up to this size is read whole at once, its header taken from the
// bytes; a larger one has its header read first, so that a file refused
// from its header is never read whole.
const READ_WHOLE_BYTES = 32 * 2 ** 20;
// The files a worker holds at once: the one it reduces and the next, sent
// ahead so that it starts the next as soon as one is done.
const WORKER_QUEUE = 2;
const STATUS_NO_MEMORY = 6;

const $ = (selector) => document.querySelector(selector);

// ---- the files
// A job: {id, file, path (folders kept), outputPath, state: 'waiting' |
// 'reading' | 'reducing' | 'done' | 'failed', message, report, output
// (Uint8Array), need, row, started and finished (ms), memory (the worker's
// after the file)}
const jobs = [];
let nextId = 1;
let idleWaiters = [];

function isPictureName(name) {
  return /\.(png|bmp)$/i.test(name) && !/-glomph\.(png|bmp)$/i.test(name);
}

// NAME-glomph.png or NAME-glomph.bmp beside NAME.EXT, as glomph names its
// outputs: the output's format is the input's, told by its first bytes (by
// its name until they are read).
function outputPathOf(path, header) {
  const bmp = header ? header[0] === 0x42 && header[1] === 0x4d : /\.bmp$/i.test(path);
  return `${path.replace(/([^/])\.[^./]*$/, '$1')}-glomph.${bmp ? 'bmp' : 'png'}`;
}

function currentOptions() {
  const [numerator, denominator] = $('#scale').value.split(':').map(Number);
  return {numerator, denominator, colours: Number($('#colours').value), dither: $('#dither').value};
}

function addFiles(entries) {
  const options = currentOptions();
  const taken = new Map(jobs.map((job) => [job.outputPath, job]));
  for (const {file, path} of entries) {
    const job = {id: nextId++, file, path, outputPath: outputPathOf(path), state: 'waiting', message: '',
                 report: null, output: null, options};
    const earlier = taken.get(job.outputPath);
    if (earlier) {
      job.state = 'failed';
      job.message = `would write ${job.outputPath}, as ${earlier.path} does`;
    } else {
      taken.set(job.outputPath, job);
    }
    jobs.push(job);
    addRow(job);
  }
  updateSummary();
  schedule();
  setTimeout(showNewRows, 100);
}

// Files and folders from a drop: folders are read through, keeping their
// PNG and BMP files (not glomph's own outputs); files dropped one by one are
// all tried, so that one that is not a picture gets its line.
async function droppedFiles(items) {
  const found = [];  // [entry, path]
  const walk = async (entry, explicit) => {
    if (entry.isFile) {
      if (explicit || isPictureName(entry.name)) found.push([entry, entry.fullPath.replace(/^\//, '')]);
    } else if (entry.isDirectory) {
      const reader = entry.createReader();
      const children = [];
      for (;;) {
        const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
        if (batch.length === 0) break;
        children.push(...batch);
      }
      await Promise.all(children.map((child) => walk(child, false)));
    }
  };
  const entries = [...items].map((item) => item.webkitGetAsEntry && item.webkitGetAsEntry()).filter(Boolean);
  await Promise.all(entries.map((entry) => walk(entry, true)));
  const files = await Promise.all(found.map(([entry, path]) =>
    new Promise((resolve, reject) => entry.file(resolve, reject)).then((file) => ({file, path}))));
  files.sort((a, b) => (a.path < b.path ? -1 : a.path > b.path ? 1 : 0));
  return files;
}

// ---- the pool
const workers = [];

async function startWorker() {
  const module = await compiledModule;
  // busy: warming up. jobs: the files sent to it, in order, the first the
  // one it reduces.
  const worker = {thread: new Worker(await workerCode), busy: true, jobs: []};
  worker.thread.onmessage = (event) => onWorkerMessage(worker, event.data);
  worker.thread.onerror = (event) => {
    event.preventDefault();
    replaceWorker(worker, `the worker stopped: ${event.message}`);
  };
  worker.thread.postMessage({type: 'start', module});
  workers.push(worker);
  return worker;
}

function replaceWorker(worker, message) {
  const index = workers.indexOf(worker);
  if (index < 0) return;  // replaced already
  worker.thread.terminate();
  workers.splice(index, 1);
  // The file it was reducing fails with the message; those sent after it
  // are read again for another worker.
  const [current, ...queued] = worker.jobs;
  worker.jobs = [];
  if (current && message) finish(current, {status: -1, message});
  else if (current) queued.unshift(current);
  for (const job of queued) {
    job.state = 'waiting';
    updateRow(job);
  }
  startWorker();
  schedule();
}

let warmUp = null;

function onWorkerMessage(worker, message) {
  if (message.type === 'ready') {
    // Two small pictures first: a photograph-like one that takes the
    // quantiser, and one of few colours, one BMP and one PNG.
    warmUp = warmUp || warmUpPictures();
    worker.warming = warmUp.length;
    for (const bytes of warmUp) {
      worker.thread.postMessage({type: 'reduce', id: 0, bytes: bytes.slice().buffer, options: currentOptions()});
    }
  } else if (message.type === 'failed') {
    showFatal(`The engine could not start: ${message.message}`);
  } else if (message.type === 'done') {
    if (message.id === 0) {
      if (--worker.warming === 0) {
        worker.busy = false;
        schedule();
      }
      return;
    }
    const job = worker.jobs.shift();
    finish(job, message);
    if (message.broken || message.memory > WORKER_KEEP || message.status === STATUS_NO_MEMORY) {
      replaceWorker(worker, '');
    }
    schedule();
  }
}

function inFlightNeed() {
  return workers.reduce((sum, worker) => sum + worker.jobs.reduce((need, job) => need + job.need, 0), 0);
}

let headerEngine = null;

// Files are read ahead of the workers (a pool's worth, so that a worker
// that finishes gets its next file at once, not after a read): a job goes
// waiting -> reading (its header, then its bytes) -> ready -> reducing.
function schedule() {
  if (!headerEngine) return;
  dispatch();
  let room = POOL_SIZE - jobs.filter((job) => job.state === 'reading' || job.state === 'ready').length;
  for (const job of jobs) {
    if (room <= 0) break;
    if (job.state !== 'waiting') continue;
    room--;
    readAhead(job);
  }
  if (!jobs.some((job) => job.state !== 'done' && job.state !== 'failed')) {
    const waiters = idleWaiters;
    idleWaiters = [];
    for (const resolve of waiters) resolve();
  }
}

async function readAhead(job) {
  job.state = 'reading';
  updateRow(job);
  let whole = null;
  if (job.file.size <= READ_WHOLE_BYTES) whole = await job.file.arrayBuffer().catch(() => null);
  const header = whole ? new Uint8Array(whole, 0, Math.min(HEADER_BYTES, whole.byteLength)) :
      new Uint8Array(await job.file.slice(0, HEADER_BYTES).arrayBuffer().catch(() => new ArrayBuffer(0)));
  job.outputPath = outputPathOf(job.path, header);
  let told;
  try {
    told = headerEngine.memoryNeed(header, job.options);
  } catch (error) {
    told = {status: -1, message: `the engine stopped: ${error.message}`};
  }
  if (told.need === undefined) {
    finish(job, {status: told.status, message: told.message});
  } else if (told.need + job.file.size > WORKER_MEMORY) {
    finish(job, {status: STATUS_NO_MEMORY,
                 message: `too large for this page: it needs ${sizeText(told.need + job.file.size)}, a worker ` +
                          `has at most ${sizeText(WORKER_MEMORY)}; the glomph program reduces it`});
  } else {
    try {
      job.bytes = whole || await job.file.arrayBuffer();
      job.need = told.need + job.file.size;
      job.state = 'ready';
    } catch (error) {
      finish(job, {status: 7, message: `cannot be read: ${error.message}`});
    }
  }
  // (A job cleared from the list while it was read is never dispatched.)
  schedule();
}

// Hands ready files to the workers, in the list's order (an idle worker
// first, else one with room in its queue), while the files
// in flight fit in the budget (a file that needs more than all of it runs
// alone). A file waiting for memory holds back the ones after it, so that
// a large file is not kept waiting for ever.
function dispatch() {
  for (;;) {
    let worker = null;
    for (const candidate of workers) {
      if (candidate.busy || candidate.jobs.length >= WORKER_QUEUE) continue;
      if (!worker || candidate.jobs.length < worker.jobs.length) worker = candidate;
    }
    const job = jobs.find((candidate) => candidate.state === 'ready' || candidate.state === 'reading');
    if (!worker || !job || job.state !== 'ready') return;
    if (inFlightNeed() > 0 && inFlightNeed() + job.need > BUDGET) return;
    const bytes = job.bytes;
    job.bytes = null;
    job.state = 'reducing';
    job.started = performance.now();
    worker.jobs.push(job);
    updateRow(job);
    worker.thread.postMessage({type: 'reduce', id: job.id, bytes, options: job.options}, [bytes]);
    showNewRows();
  }
}

function finish(job, result) {
  job.finished = performance.now();
  // A file sent ahead started when the worker began it, not when it was sent.
  if (result.began) job.started = Math.max(job.started, result.began - performance.timeOrigin);
  if (result.status === 0) {
    job.state = 'done';
    job.output = new Uint8Array(result.output);
    job.report = result.report;
    job.memory = result.memory;
  } else {
    job.state = 'failed';
    job.message = result.message || 'failed';
  }
  updateRow(job);
  showNewRows();
  updateSummary();
  if (job === selected) showViewer(job);
}

// ---- the list
function sizeText(bytes) {
  if (bytes < 1024) return `${bytes} B`;
  const units = ['KiB', 'MiB', 'GiB'];
  let value = bytes / 1024;
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit++;
  }
  return `${value.toFixed(value < 10 ? 1 : 0)} ${units[unit]}`;
}

function paletteText(report) {
  if (report.palette === 'kept and quantised') return `kept ${report.kept} + quantised ${report.quantised}`;
  if (report.palette === 'clipped') return `shift ${report.shift}`;
  return 'exact';
}

function addRow(job) {
  const row = document.createElement('tr');
  row.dataset.id = job.id;
  row.innerHTML = '<td class="name"></td><td class="state"></td><td class="number before"></td>' +
      '<td class="number after"></td><td class="number colours"></td><td class="palette"></td>' +
      '<td class="number psnr"></td><td class="actions"></td>';
  row.querySelector('.name').textContent = job.path;
  job.row = row;
  newRows.append(row);
  updateRow(job);
}

// New rows join the list once the first of their files are with the
// workers (or one has finished, or after a moment): laying out a long list
// takes the page's thread for a while, and the files' reads would wait for
// it.
let newRows = document.createDocumentFragment();

function showNewRows() {
  if (newRows.childNodes.length > 0) $('#files tbody').append(newRows);
}

function updateRow(job) {
  const row = job.row;
  row.className = job.state;
  const state = row.querySelector('.state');
  state.replaceChildren();
  if (job.state === 'failed') {
    state.textContent = `failed: ${job.message}`;
  } else if (job.state === 'done') {
    state.textContent = 'done';
  } else {
    const bar = document.createElement('progress');
    bar.max = 3;
    bar.value = {waiting: 0, reading: 1, ready: 1, reducing: 2}[job.state];
    bar.setAttribute('aria-label', `${job.path}: ${job.state}`);
    state.append(bar, ` ${job.state}`);
  }
  const report = job.report;
  row.querySelector('.before').textContent = sizeText(job.file.size);
  row.querySelector('.after').textContent = report ? sizeText(report.sizeOut) : '';
  row.querySelector('.colours').textContent = report ? report.colours : '';
  row.querySelector('.palette').textContent = report ? paletteText(report) : '';
  row.querySelector('.psnr').textContent = report ? (report.psnr === null ? 'lossless' : `${report.psnr.toFixed(2)} dB`) : '';
  const actions = row.querySelector('.actions');
  actions.replaceChildren();
  if (job.state === 'done') {
    const view = document.createElement('button');
    view.type = 'button';
    view.className = 'small';
    view.textContent = 'View';
    view.setAttribute('aria-label', `View ${job.path}`);
    view.onclick = () => showViewer(job);
    const save = document.createElement('button');
    save.type = 'button';
    save.className = 'small';
    save.textContent = 'Download';
    save.setAttribute('aria-label', `Download ${job.outputPath}`);
    save.onclick = () => download(new Blob([job.output]), baseName(job.outputPath));
    actions.append(view, ' ', save);
  }
}

function updateSummary() {
  const done = jobs.filter((job) => job.state === 'done').length;
  const failed = jobs.filter((job) => job.state === 'failed').length;
  const left = jobs.length - done - failed;
  $('#summary').textContent = jobs.length === 0 ? 'No files yet.' :
      `${done} reduced, ${failed} failed, ${left} to go (${workers.length} workers).`;
  $('#zip').disabled = done === 0 || left > 0;
  $('#clear').disabled = left > 0 || jobs.length === 0;
  $('#again').disabled = left > 0 || jobs.length === 0;
}

function baseName(path) {
  return path.slice(path.lastIndexOf('/') + 1);
}

function download(blob, name) {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(blob);
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 60000);
}

// The outputs of every reduced file, under their paths: PNG and BMP are
// stored, not compressed again.
function zipOfOutputs() {
  const files = {};
  for (const job of jobs) if (job.state === 'done') files[job.outputPath] = [job.output, {level: 0}];
  return fflate.zipSync(files, {level: 0});
}

// ---- the viewer
let selected = null;
let urls = [];

function showViewer(job) {
  if (selected && selected.row) selected.row.classList.remove('selected');
  selected = job;
  job.row.classList.add('selected');
  for (const url of urls) URL.revokeObjectURL(url);
  const before = URL.createObjectURL(job.file);
  const after = URL.createObjectURL(new Blob([job.output], {type: /\.bmp$/i.test(job.outputPath) ? 'image/bmp' : 'image/png'}));
  urls = [before, after];
  $('#before').src = before;
  $('#split-before').src = before;
  $('#after').src = after;
  $('#split-after').src = after;
  const report = job.report;
  $('#viewer-name').textContent = `${job.path}: ${report.inputWidth} × ${report.inputHeight} → ` +
      `${report.width} × ${report.height}, ${sizeText(job.file.size)} → ${sizeText(report.sizeOut)}`;
  $('#viewer').hidden = false;
  layoutViewer();
}

// 1:1 is one picture pixel on one screen pixel, whatever the display's
// pixel ratio; the split view shows the output at the input's size.
function layoutViewer() {
  if (!selected || !selected.report) return;
  const zoom = Number($('#zoom').value) / (window.devicePixelRatio || 1);
  const report = selected.report;
  const size = (image, width, height) => {
    image.style.width = `${width * zoom}px`;
    image.style.height = `${height * zoom}px`;
  };
  size($('#before'), report.inputWidth, report.inputHeight);
  size($('#after'), report.width, report.height);
  size($('#split-before'), report.inputWidth, report.inputHeight);
  size($('#split-after'), report.inputWidth, report.inputHeight);
  const split = document.querySelector('input[name=view]:checked').value === 'split';
  $('#side').hidden = split;
  $('#split-view').hidden = !split;
  $('#split-control').hidden = !split;
  $('#split-after').style.clipPath = `inset(0 0 0 ${$('#split').value}%)`;
}

function showFatal(text) {
  $('#summary').textContent = text;
}

// ---- pictures for the workers' first runs
function warmUpPictures() {
  const width = 192;
  const height = 128;
  // A 24-bit BMP of smooth gradients and noise: thousands of colours.
  const stride = (width * 3 + 3) & ~3;
  const bmp = new Uint8Array(54 + stride * height);
  const view = new DataView(bmp.buffer);
  bmp[0] = 0x42;
  bmp[1] = 0x4d;
  view.setUint32(2, bmp.length, true);
  view.setUint32(10, 54, true);
  view.setUint32(14, 40, true);
  view.setInt32(18, width, true);
  view.setInt32(22, height, true);
  view.setUint16(26, 1, true);
  view.setUint16(28, 24, true);
  let seed = 1;
  const noise = () => (seed = (seed * 1103515245 + 12345) >>> 0) >>> 28;
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const at = 54 + y * stride + x * 3;
      bmp[at] = (x + noise()) & 255;
      bmp[at + 1] = (y * 2 + noise()) & 255;
      bmp[at + 2] = ((x ^ y) + noise()) & 255;
    }
  }
  // A PNG of few colours: text-like stripes on white.
  const raw = new Uint8Array((width * 3 + 1) * height);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const ink = (x % 7 < 2 && y % 9 < 6) ? 0 : 255;
      raw.fill(ink, y * (width * 3 + 1) + 1 + x * 3, y * (width * 3 + 1) + 4 + x * 3);
    }
  }
  return [bmp, pngOf(width, height, raw)];
}

function pngOf(width, height, filteredRows) {
  const crcTable = Array.from({length: 256}, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const chunk = (type, data) => {
    const bytes = new Uint8Array(12 + data.length);
    const view = new DataView(bytes.buffer);
    view.setUint32(0, data.length);
    bytes.set([...type].map((c) => c.charCodeAt(0)), 4);
    bytes.set(data, 8);
    let crc = 0xffffffff;
    for (const byte of bytes.subarray(4, 8 + data.length)) crc = crcTable[(crc ^ byte) & 255] ^ (crc >>> 8);
    view.setUint32(8 + data.length, (crc ^ 0xffffffff) >>> 0);
    return bytes;
  };
  const header = new Uint8Array(13);
  new DataView(header.buffer).setUint32(0, width);
  new DataView(header.buffer).setUint32(4, height);
  header.set([8, 2, 0, 0, 0], 8);
  const chunks = [new Uint8Array([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', header),
                  chunk('IDAT', fflate.zlibSync(filteredRows)), chunk('IEND', new Uint8Array(0))];
  const png = new Uint8Array(chunks.reduce((sum, bytes) => sum + bytes.length, 0));
  let at = 0;
  for (const bytes of chunks) {
    png.set(bytes, at);
    at += bytes.length;
  }
  return png;
}

// ---- wiring
function wire() {
  const drop = $('#drop');
  drop.addEventListener('dragover', (event) => {
    event.preventDefault();
    drop.classList.add('over');
  });
  drop.addEventListener('dragleave', () => drop.classList.remove('over'));
  drop.addEventListener('drop', async (event) => {
    event.preventDefault();
    drop.classList.remove('over');
    addFiles(await droppedFiles(event.dataTransfer.items));
  });
  // A drop beside the zone is taken too, rather than opening the file.
  document.addEventListener('dragover', (event) => event.preventDefault());
  document.addEventListener('drop', async (event) => {
    event.preventDefault();
    if (!drop.contains(event.target)) addFiles(await droppedFiles(event.dataTransfer.items));
  });
  $('#pick-files').addEventListener('change', (event) => {
    addFiles([...event.target.files].map((file) => ({file, path: file.name})));
    event.target.value = '';
  });
  $('#pick-folder').addEventListener('change', (event) => {
    const files = [...event.target.files].filter((file) => isPictureName(file.name));
    files.sort((a, b) => (a.webkitRelativePath < b.webkitRelativePath ? -1 : 1));
    addFiles(files.map((file) => ({file, path: file.webkitRelativePath || file.name})));
    event.target.value = '';
  });
  for (const input of document.querySelectorAll('.pickers input')) {
    // The labels are the buttons (one stop each for the keyboard): Enter
    // and Space open the picker.
    const label = document.querySelector(`label[for=${input.id}]`);
    input.tabIndex = -1;
    label.tabIndex = 0;
    label.addEventListener('keydown', (event) => {
      if (event.key === 'Enter' || event.key === ' ') {
        event.preventDefault();
        input.click();
      }
    });
  }
  $('#zip').addEventListener('click', () => download(new Blob([zipOfOutputs()], {type: 'application/zip'}), 'glomph.zip'));
  $('#clear').addEventListener('click', () => {
    jobs.length = 0;
    newRows = document.createDocumentFragment();
    $('#files tbody').replaceChildren();
    $('#viewer').hidden = true;
    selected = null;
    updateSummary();
  });
  $('#again').addEventListener('click', () => {
    const options = currentOptions();
    for (const job of jobs) {
      if (job.message.startsWith('would write')) continue;
      Object.assign(job, {state: 'waiting', message: '', report: null, output: null, options});
      updateRow(job);
    }
    updateSummary();
    schedule();
  });
  $('#colours').addEventListener('change', (event) => {
    const value = Math.round(Number(event.target.value));
    event.target.value = Math.min(256, Math.max(2, Number.isFinite(value) ? value : 256));
  });
  for (const control of document.querySelectorAll('input[name=view], #zoom, #split')) {
    control.addEventListener('input', layoutViewer);
  }
  window.addEventListener('resize', layoutViewer);
}

async function start() {
  wire();
  try {
    await workerCode;
    headerEngine = await startEngine(await compiledModule);
  } catch (error) {
    showFatal(`The engine could not start: ${error.message}`);
    return;
  }
  for (let i = 0; i < POOL_SIZE; i++) startWorker();
  updateSummary();
}

// What the page's tests and benchmark look at.
window.glomphPage = {
  jobs,
  ready: () => workers.length === POOL_SIZE && workers.every((worker) => !worker.busy || worker.jobs.length > 0),
  whenIdle: () => new Promise((resolve) => {
    idleWaiters.push(resolve);
    schedule();
  }),
};

start();
