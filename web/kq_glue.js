// The page's road into the programs' run logic, appended to the module that Emscripten makes
// of web/kq_web.cpp (--post-js). It lays the files out in the in-memory file system as an
// installed tree plus a scratch directory, runs an entry of web/kq_web.cpp and collects the
// console text and the files the run wrote. The page's worker calls kqDecode, kqEncode and
// kqFeatures alone, so another road to the run logic changes this file and web/kq_web.cpp only.
//
//   /kq/libexec/kqencode/kqencode       the encoder's program file: /proc/self/exe links here, so
//   /kq/libexec/kqencode/KQENCODE.CFG   the encoder finds its definitions beside it, as installed
//   /kq/run/in/N/NAME                   input N of the run (N from 0, so that equal names differ)
//   /kq/run/out/                        the run's current directory: what it writes

var kqProgramDir = '/kq/libexec/kqencode';
var kqRunDir = '/kq/run';
var kqConsoleSink = null;  // function(Uint8Array) of the run in progress

// Standard output and standard error become a device that hands each write, whole, to the
// run in progress, in the order written: one write is one message or one percentage, so the
// percentages are told apart from the text.
function kqInstall(definitions) {
  FS.mkdirTree(kqProgramDir);
  FS.writeFile(kqProgramDir + '/kqencode', '');
  FS.writeFile(kqProgramDir + '/KQENCODE.CFG', definitions);
  FS.symlink(kqProgramDir + '/kqencode', '/proc/self/exe');
  var device = FS.makedev(64, 0);
  FS.registerDevice(device, {
    open: function() {},
    close: function() {},
    read: function() { return 0; },
    write: function(stream, buffer, offset, length) {
      if (kqConsoleSink) kqConsoleSink(buffer.slice(offset, offset + length));
      return length;
    },
  });
  FS.mkdev('/dev/kqconsole', device);
  [1, 2].forEach(function(fd) {
    FS.close(FS.streams[fd]);
    if (FS.open('/dev/kqconsole', 'w').fd !== fd) throw new Error('the console is not descriptor ' + fd);
  });
  MEMFS.expandFileStorage = kqExpandFile;
  MEMFS.resizeFileStorage = kqResizeFile;
}

// The files of a run grow by writes at their end, 256 KiB at a time. Emscripten's MEMFS adds
// an eighth past 1 MiB, into a new array each time: a rebuilt file of 64 MiB was copied thirty
// times over, and each copy touched fresh memory. In a decoding run a file lives in a
// resizable buffer instead, reserved up to kqGrowthBound (the run's input bytes: a rebuilt file
// is never larger than the text it came from) and grown in place. Past that bound, and in
// other runs, the room doubles.
var kqGrowthBound = Infinity;

function kqExpandFile(node, capacity) {
  var old = node.contents ? node.contents.length : 0;
  if (old >= capacity) return;
  var room = Math.max(capacity, old * 2, 256);
  var buffer = node.contents ? node.contents.buffer : null;
  if (buffer && buffer.resizable && capacity <= buffer.maxByteLength) {
    buffer.resize(Math.min(room, buffer.maxByteLength));  // the view follows the buffer's length
    return;
  }
  var grown = isFinite(kqGrowthBound) && capacity <= kqGrowthBound
    ? new Uint8Array(new ArrayBuffer(Math.min(room, kqGrowthBound), { maxByteLength: kqGrowthBound }))
    : new Uint8Array(room);
  if (node.usedBytes > 0) grown.set(node.contents.subarray(0, node.usedBytes), 0);
  node.contents = grown;
}

// Truncation keeps the room and zeroes what it cuts off (bytes past the end are always zero,
// so a later write past the end leaves a zero gap): the decoder cuts every rebuilt file after
// its last section, and a copy of the whole file each time cost as much as writing it.
function kqResizeFile(node, size) {
  if (size > node.usedBytes) {
    kqExpandFile(node, size);
  } else if (node.contents) {
    node.contents.fill(0, size, node.usedBytes);
  }
  node.usedBytes = size;
}

function kqRemoveTree(path) {
  FS.readdir(path).forEach(function(name) {
    if (name === '.' || name === '..') return;
    var child = path + '/' + name;
    if (FS.isDir(FS.lstat(child).mode)) kqRemoveTree(child); else FS.unlink(child);
  });
  FS.rmdir(path);
}

// A fresh scratch directory, made the current directory.
function kqNewRun() {
  FS.chdir('/');
  if (FS.analyzePath(kqRunDir).exists) kqRemoveTree(kqRunDir);
  FS.mkdirTree(kqRunDir + '/in');
  FS.mkdirTree(kqRunDir + '/out');
  FS.chdir(kqRunDir + '/out');
}

// The input's name as a path component. The decoder's arguments are wildcard patterns and
// its list is one path a line, so wildcard characters and control characters become "_".
function kqInputPath(index, name, forPattern) {
  var safe = String(name).replace(forPattern ? /[\x00-\x1f\x7f*?[\]\\/]/g : /[\x00\/]/g, '_');
  if (safe === '' || safe === '.' || safe === '..') safe = 'input';
  var dir = kqRunDir + '/in/' + index;
  FS.mkdir(dir);
  return dir + '/' + safe;
}

// The files in the run's current directory, each a view of a buffer of its own (transferable).
function kqOutputs() {
  var dir = kqRunDir + '/out';
  return FS.readdir(dir).filter(function(name) {
    return name !== '.' && name !== '..' && FS.isFile(FS.lstat(dir + '/' + name).mode);
  }).sort().map(function(name) {
    // The file's own storage goes, without a copy where the browser can (the next run removes
    // the file anyway); a resizable buffer becomes a fixed one, which a Blob accepts.
    var node = FS.lookupPath(dir + '/' + name).node;
    if (!node.contents) return { name: name, bytes: new Uint8Array(0) };
    var buffer = node.contents.buffer;
    if (buffer.resizable) {
      var fixed = buffer.transferToFixedLength ? buffer.transferToFixedLength(node.usedBytes)
                                               : buffer.slice(0, node.usedBytes);
      return { name: name, bytes: new Uint8Array(fixed) };
    }
    return { name: name, bytes: node.contents.subarray(0, node.usedBytes) };
  });
}

// Runs body with the console collected; onProgress gets each percentage as (prefix, percent).
function kqWithConsole(onProgress, body) {
  var pieces = [];
  kqConsoleSink = function(bytes) {
    pieces.push(bytes);
    // A percentage is written alone: "\r" or three backspaces, two columns, "%".
    var n = bytes.length;
    if (onProgress && n >= 3 && bytes[n - 1] === 37 && (bytes[0] === 13 || bytes[0] === 8)) {
      var digits = String.fromCharCode(bytes[n - 3], bytes[n - 2]).trim();
      if (/^\d+$/.test(digits)) onProgress(bytes[0] === 13 ? 'run' : 'check', Number(digits));
    }
  };
  try {
    body();
  } finally {
    kqConsoleSink = null;
  }
  var total = pieces.reduce(function(sum, p) { return sum + p.length; }, 0);
  var text = new Uint8Array(total);
  var at = 0;
  pieces.forEach(function(p) { text.set(p, at); at += p.length; });
  return text;
}

// The index of the input that the decoder has open, from the file system's open streams.
function kqOpenInput() {
  var prefix = kqRunDir + '/in/';
  for (var fd = 0; fd < FS.streams.length; ++fd) {
    var stream = FS.streams[fd];
    if (stream && stream.path && stream.path.indexOf(prefix) === 0) return parseInt(stream.path.slice(prefix.length), 10);
  }
  return -1;
}

Module['kqFeatures'] = function() {
  var bits = Module['_kq_web_features']();
  return { sizePerSection: (bits & 1) !== 0, longName: (bits & 2) !== 0 };
};

Module['kqInstall'] = kqInstall;

// inputs: [{name, bytes: Uint8Array}], taken over by the file system (not copied). onProgress
// gets the share of all the inputs' bytes scanned (0 to 1), then the final checks' percentages.
// Returns {console: Uint8Array, files: [{name, bytes}], encodedParts: [input names]}.
Module['kqDecode'] = function(inputs, onProgress) {
  kqNewRun();
  var paths = inputs.map(function(input, i) {
    var path = kqInputPath(i, input.name, true);
    FS.writeFile(path, input.bytes, { canOwn: true });
    return path;
  });
  var before = [];
  var total = 0;
  inputs.forEach(function(input) { before.push(total); total += input.bytes.length; });
  var consoleText = kqWithConsole(function(phase, percent) {
    if (!onProgress) return;
    var i = phase === 'run' ? kqOpenInput() : -1;
    if (i < 0) return onProgress(phase, percent / 100);
    onProgress(phase, total === 0 ? 1 : (before[i] + inputs[i].bytes.length * percent / 100) / total);
  }, function() {
    kqGrowthBound = total;
    try {
      Module['ccall']('kq_web_decode', null, ['string'], [paths.join('\n')]);
    } finally {
      kqGrowthBound = Infinity;
    }
  });
  var encodedParts = inputs.filter(function(input, i) {
    return Module['ccall']('kq_web_holds_encoded_parts', 'number', ['string'], [paths[i]]) !== 0;
  }).map(function(input) { return input.name; });
  return { console: consoleText, files: kqOutputs(), encodedParts: encodedParts };
};

// source: {name, bytes}; options: {mode, linesPerSection, bytesPerSection, longName} (0 or
// false leave an option out). Returns {console: Uint8Array, files: [{name, bytes}]}.
Module['kqEncode'] = function(source, options, onProgress) {
  kqNewRun();
  var path = kqInputPath(0, source.name, false);
  FS.writeFile(path, source.bytes, { canOwn: true });
  var consoleText = kqWithConsole(function(phase, percent) {
    if (onProgress) onProgress(phase, percent / 100);
  }, function() {
    Module['ccall']('kq_web_encode', null, ['string', 'string', 'number', 'number', 'number'],
                    [path, options.mode, options.linesPerSection | 0, options.bytesPerSection | 0, options.longName ? 1 : 0]);
  });
  return { console: consoleText, files: kqOutputs() };
};
