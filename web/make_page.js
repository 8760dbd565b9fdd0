// SPDX-License-Identifier: MIT
// Assembles the page: web/index.html with its style, its script, the worker's script (the
// WebAssembly deflated in base64, the module that Emscripten made, the mail parser postal-mime
// and the zip writer fflate from web/node_modules, then web/mail.js and web/worker.js), the reader's
// script, the definitions file and the list of its modes put inside, so that the page is one
// file that needs nothing else.
//
//   node make_page.js WEB_DIR KQENCODE.CFG kq_web.js OUTPUT.html     (kq_web.wasm beside kq_web.js)
'use strict';
const fs = require('fs');
const path = require('path');
const zlib = require('zlib');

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

// The ES modules of a package (one directory, imports by relative name), from its entry on,
// as one classic script that defines name as the entry's default export: each module becomes
// a function run once, on its first import, that returns its exports. The import and export
// statements these packages use are rewritten; any other form is refused.
function bundle(dir, entry, name) {
  const modules = new Map();
  const load = (file) => {
    if (modules.has(file)) return;
    modules.set(file, null);
    const exported = [];
    let body = read(path.join(dir, file)).replace(/^\/\/# sourceMappingURL=.*$/m, '');
    body = body.replace(/^import (\w+) from '\.\/([\w-]+\.js)';$/gm, (all, local, from) => {
      load(from);
      return `const ${local} = kqImport('${from}').default;`;
    }).replace(/^import \{([^}]*)\} from '\.\/([\w-]+\.js)';$/gm, (all, names, from) => {
      load(from);
      return `const {${names.replace(/\bas\b/g, ':')}} = kqImport('${from}');`;
    }).replace(/^export default (class|function) (\w+)/gm, (all, kind, local) => {
      exported.push(['default', local]);
      return `${kind} ${local}`;
    }).replace(/^export default (\w+);$/gm, (all, local) => {
      exported.push(['default', local]);
      return '';
    }).replace(/^export (const|let|function|async function|class) (\w+)/gm, (all, kind, local) => {
      exported.push([local, local]);
      return `${kind} ${local}`;
    }).replace(/^export \{([^}]*)\};$/gm, (all, names) => {
      for (const n of names.split(',').map((s) => s.trim()).filter(Boolean)) exported.push([n, n]);
      return '';
    });
    // The page holds the script inside a script element: "<!--" (in this package's comments and
    // in a regular expression without the u flag) is written "<\!--", which reads the same.
    body = body.replace(/<!--/g, '<\\!--');
    if (/^\s*(import|export)\b/m.test(body)) throw new Error(file + ': an import or export this bundler does not know');
    modules.set(file, `'${file}': () => {\n${body}\nreturn {${exported.map(([as, local]) => `'${as}': ${local}`).join(', ')}};\n}`);
  };
  load(entry);
  return `var ${name} = (() => {\nconst kqModules = {\n${[...modules.values()].join(',\n')}\n};\n` +
         `const kqDone = {};\nconst kqImport = (file) => kqDone[file] || (kqDone[file] = kqModules[file]());\n` +
         `return kqImport('${entry}').default;\n})();\n`;
}

// Text placed inside a script element must not close it.
function inScript(text, label) {
  if (/<\/script/i.test(text) || /<!--/.test(text)) throw new Error(label + ' holds "</script" or "<!--"');
  return text;
}

// The mail parser and the zip writer come from npm (web/package.json, npm ci).
const modules = path.join(webDir, 'node_modules');
for (const p of ['postal-mime', 'fflate']) {
  if (!fs.existsSync(path.join(modules, p))) throw new Error(p + ' is missing: run "npm ci" in ' + webDir);
}
const definitions = read(definitionsPath);
const modes = modesOf(definitions);
if (!modes.some((m) => m.name === 'default')) throw new Error('no mode "default" in ' + definitionsPath);

const parts = {
  style: read(path.join(webDir, 'page.css')),
  script: inScript(read(path.join(webDir, 'page.js')), 'page.js'),
  // The WebAssembly deflated (the worker inflates it with fflate): it is half the page's size as
  // it stands, and a third of that deflated.
  worker: inScript('var kqWasmBase64 = \'' +
                   zlib.deflateRawSync(fs.readFileSync(modulePath.replace(/\.js$/, '.wasm')), { level: 9 }).toString('base64') + '\';\n' +
                   read(modulePath) + '\n' + bundle(path.join(modules, 'postal-mime/dist/esm'), 'postal-mime.js', 'PostalMime') +
                   read(path.join(modules, 'fflate/umd/index.js')) + '\n' + read(path.join(webDir, 'mail.js')) + '\n' +
                   read(path.join(webDir, 'worker.js')), 'the worker'),
  reader: inScript(read(path.join(webDir, 'reader.js')), 'reader.js'),
  writer: inScript(read(path.join(webDir, 'writer.js')), 'writer.js'),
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
