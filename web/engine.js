// SPDX-License-Identifier: GPL-3.0-or-later
// The engine in JavaScript: an instance of glomph.wasm made from a compiled
// WebAssembly.Module, and the two calls the page makes (glomph_web.c):
// reducing a file and telling the memory a file will need. Loaded by the
// workers and by the page, after glomph.js (which defines GlomphModule).
'use strict';

// The options as the engine takes them: the page's are
// {numerator, denominator, colours, dither: 'smooth' | 'none' | 'full'}.
const DITHER_CODES = {smooth: 0, none: 1, full: 2};
const PALETTE_KINDS = ['exact', 'kept and quantised', 'clipped'];
const RESULT_SIZE = 120 + 256;

function utf8(bytes) {
  const end = bytes.indexOf(0);
  return new TextDecoder().decode(bytes.slice(0, end < 0 ? bytes.length : end));
}

async function startEngine(compiled) {
  let memory = null;
  const instance = await GlomphModule({
    instantiateWasm(imports, receive) {
      WebAssembly.instantiate(compiled, imports).then((made) => {
        // The memory is exported or imported, under a name the optimiser
        // may have shortened.
        const candidates = [...Object.values(made.exports), ...Object.values(imports).flatMap(Object.values)];
        memory = candidates.find((value) => value instanceof WebAssembly.Memory);
        receive(made, compiled);
      });
      return {};
    },
  });
  const bytes = () => new Uint8Array(memory.buffer);

  // Copies `data` into the module's memory; the caller frees the pointer.
  function copyIn(data) {
    const at = instance._malloc(Math.max(data.length, 1));
    if (at === 0) return 0;
    bytes().set(data, at);
    return at;
  }
  function optionArguments(options) {
    return [options.numerator >>> 0, options.denominator >>> 0, options.colours >>> 0,
            DITHER_CODES[options.dither] ?? 0];
  }

  return {
    version: () => utf8(bytes().subarray(instance._glomph_web_version())),
    memoryBytes: () => memory.buffer.byteLength,

    // {status, message, output (ArrayBuffer or null), report (or null)}
    reduce(data, options) {
      const input = copyIn(data);
      if (input === 0) return {status: 6, message: 'not enough memory for the file', output: null, report: null};
      const result = instance._glomph_web_reduce(input, data.length, ...optionArguments(options),
                                                 options.format ?? -1);
      instance._free(input);
      if (result === 0) return {status: 6, message: 'not enough memory', output: null, report: null};
      const record = new DataView(memory.buffer, result, RESULT_SIZE);
      const status = record.getInt32(0, true);
      const value = (index) => record.getFloat64(16 + 8 * index, true);
      let output = null;
      let report = null;
      if (status === 0) {
        const at = record.getUint32(4, true);
        output = bytes().slice(at, at + record.getUint32(8, true)).buffer;
        const kind = value(6);
        report = {
          sizeIn: value(0), inputWidth: value(1), inputHeight: value(2), width: value(3), height: value(4),
          colours: value(5), palette: PALETTE_KINDS[kind] ?? 'exact', kept: value(7), quantised: value(8),
          psnr: Number.isNaN(value(9)) ? null : value(9), shift: value(10), hasAlpha: value(12) !== 0,
          sizeOut: output.byteLength,
        };
      }
      const message = status === 0 ? '' : utf8(bytes().subarray(result + 120, result + RESULT_SIZE));
      instance._glomph_web_free(result);
      return {status, message, output, report};
    },

    // {need} in bytes, or {status, message} when the header tells the file
    // cannot be reduced.
    memoryNeed(header, options) {
      const input = copyIn(header);
      const text = instance._malloc(256);
      const need = instance._glomph_web_memory_need(input, header.length, ...optionArguments(options), text);
      const message = utf8(bytes().subarray(text, text + 256));
      instance._free(input);
      instance._free(text);
      return need >= 0 ? {need} : {status: -1 - need, message};
    },
  };
}
