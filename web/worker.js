// SPDX-License-Identifier: GPL-3.0-or-later
// One worker of the page's pool: an instance of the engine made from the
// module the page compiled (no second download, no second compilation),
// reducing one file at a time.
//
// Messages in:  {type: 'start', module}
//               {type: 'reduce', id, bytes (ArrayBuffer), options}
// Messages out: {type: 'ready'} | {type: 'failed', message}
//               {type: 'done', id, status, message, output (ArrayBuffer), report, memory, broken, began}
// The page may send the next file before this one is done (it waits in the
// message queue, so that no round trip lies between two files); `began` is
// when the file's reduction began, as performance.timeOrigin + now().
// `memory` is the instance's memory after the file, in bytes: it only grows,
// and the page replaces a worker that has grown large.
'use strict';
// Started from the page's copy of glomph.js, engine.js and this file in one
// script; on its own, it loads the other two.
if (typeof startEngine === 'undefined') importScripts('glomph.js', 'engine.js');

let engine = null;

self.onmessage = async (event) => {
  const message = event.data;
  if (message.type === 'start') {
    try {
      engine = await startEngine(message.module);
      self.postMessage({type: 'ready'});
    } catch (error) {
      self.postMessage({type: 'failed', message: String(error && error.message || error)});
    }
  } else if (message.type === 'reduce') {
    let result;
    const began = performance.timeOrigin + performance.now();
    try {
      result = engine.reduce(new Uint8Array(message.bytes), message.options);
    } catch (error) {
      // A trap (memory the browser would not give, say) leaves the instance
      // unusable: the page replaces this worker.
      result = {status: -1, message: `the engine stopped: ${error && error.message || error}`, output: null,
                report: null, broken: true};
    }
    const transfer = result.output ? [result.output] : [];
    self.postMessage({type: 'done', id: message.id, ...result, memory: engine.memoryBytes(), began}, transfer);
  }
};
