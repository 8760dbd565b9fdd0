// SPDX-License-Identifier: MIT
// Assembles the page: web/index.html with its style, its script, the worker's script (the
// WebAssembly in base64, the module that Emscripten made, then web/worker.js), the reader's
// script, the definitions file and the list of its modes put inside, so that the page is one
// file that needs nothing else.
//
//   node make_page.js WEB_DIR KQENCODE.CFG kq_web.js OUTPUT.html     (kq_web.wasm beside kq_web.js)
'use strict';
const fs = require('fs');
const path = require('path');

const [webDir, definitionsPath, modulePath, outputPath] = process.argv.slice(2);
const read = (file) => fs.readFileSync(file, 'latin1');  // bytes as they stand

// The modes of the definitions file as the encoder reads it: a line that is no comment
// (";" or "#") and no part of a definition names a mode; three number tokens follow, the
// alphabet after the last. The comment lines just above a name describe it.
function modesOf(text) {
  const modes = [];
  let comment = [];
  let numbersLeft = 0;
  for (const line of text.split(/\r\n|\r|\n/)) {
    if (line.startsWith(';') || line.startsWith('#')) {
      comment.push(line.replace(/^[;#]\s?/, ''));
      continue;
    }
    if (numbersLeft > 0) {
      numbersLeft -= Math.min(numbersLeft, line.trim().split(/\s+/).filter(Boolean).length);
    } else if (line.trim() !== '') {
      modes.push({ name: line, description: comment.join(' ').trim() });
      numbersLeft = 3;
    }
    comment = [];
  }
  return modes;
}

// Text placed inside a script element must not close it.
function inScript(text, label) {
  if (/<\/script/i.test(text) || /<!--/.test(text)) throw new Error(label + ' holds "</script" or "<!--"');
  return text;
}

const definitions = read(definitionsPath);
const modes = modesOf(definitions);
if (!modes.some((m) => m.name === 'default')) throw new Error('no mode "default" in ' + definitionsPath);

const parts = {
  style: read(path.join(webDir, 'page.css')),
  script: inScript(read(path.join(webDir, 'page.js')), 'page.js'),
  worker: inScript('var kqWasmBase64 = \'' + fs.readFileSync(modulePath.replace(/\.js$/, '.wasm')).toString('base64') + '\';\n' +
                   read(modulePath) + '\n' + read(path.join(webDir, 'worker.js')), 'the worker'),
  reader: inScript(read(path.join(webDir, 'reader.js')), 'reader.js'),
  definitions: inScript(definitions, definitionsPath),
  modes: inScript(JSON.stringify(modes), 'the modes'),
};
const page = read(path.join(webDir, 'index.html')).replace(/\/\*@(\w+)@\*\//g, (all, name) => {
  if (!(name in parts)) throw new Error('unknown part ' + name);
  return parts[name];
});
fs.mkdirSync(path.dirname(outputPath), { recursive: true });
fs.writeFileSync(outputPath, page, 'latin1');
console.log(outputPath + ': ' + page.length + ' bytes');
