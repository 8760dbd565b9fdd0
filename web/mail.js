// SPDX-License-Identifier: MIT
// Mail as stored, for the page's worker: a mailbox cut into its messages, and the messages
// whose sections plain scanning would miss (inside quoted-printable or base64 parts, or in
// flowed text) parsed by postal-mime, with the parts that can carry text handed on as texts
// to scan. Every other message is scanned as it stands, as any text is. Follows the rules by
// which kqdecode reads mail. Needs PostalMime (the bundled postal-mime) in the worker's scope.
'use strict';

// How much of an input's start tells whether it is mail.
const mailKindWindow = 65536;

const latin1 = new TextDecoder('latin1');

// The lines of text (LF or CR LF), each without its line end, with the offset after it.
function* linesOf(text, from = 0) {
  let at = from;
  while (at < text.length) {
    const end = text.indexOf('\n', at);
    if (end < 0) return yield { line: text.slice(at), next: text.length, whole: false };
    const line = text.slice(at, end);
    yield { line: line.endsWith('\r') ? line.slice(0, -1) : line, next: end + 1, whole: true };
    at = end + 1;
  }
}

// The name of the header field a line begins (printable characters other than ":", blanks
// allowed before the ":"), or '' when it begins none.
function fieldName(line) {
  const match = /^([\x21-\x39\x3b-\x7e]+)[ \t]*:/.exec(line);
  return match ? match[1] : '';
}

// 'mailbox' (a first line "From " and a header field after it), 'message' (a header block
// that holds a MIME-Version or Content-Type field), or '' (anything else: plain text).
function mailKindOf(start) {
  const text = latin1.decode(start);
  const lines = linesOf(text);
  if (text.startsWith('From ')) {
    lines.next();
    const second = lines.next();
    return !second.done && second.value.whole && fieldName(second.value.line) !== '' ? 'mailbox' : '';
  }
  let first = true;
  let mime = false;
  for (const { line, whole } of lines) {
    if (!whole || line === '') break;
    if (!first && /^[ \t]/.test(line)) continue;  // a folded line of the field before
    const name = fieldName(line);
    if (name === '') return '';
    mime = mime || /^(mime-version|content-type)$/i.test(name);
    first = false;
  }
  return mime ? 'message' : '';
}

// Where each message of a mailbox begins and ends: a "From " line begins one when it is the
// first line or follows an empty line, and the line after it is a header field. A message's
// Content-Length, where it ends the message at the end of the mailbox or just before such a
// "From " line, is followed (its body may hold "From " lines of its own). Works on the bytes,
// line by line, so that a mailbox of any size is cut (a text of it may be too long for a
// string). [{start, end}]: offsets of bytes, the "From " line included.
const fromBytes = [0x46, 0x72, 0x6f, 0x6d, 0x20];  // "From "

function messagesOf(bytes) {
  const lineEnd = (at) => {
    const end = bytes.indexOf(0x0a, at);
    return end < 0 ? bytes.length : end;
  };
  const lineAt = (at) => latin1.decode(bytes.subarray(at, Math.min(lineEnd(at), at + 1024))).replace(/\r$/, '');
  const isEmpty = (at, end) => end === at || (end === at + 1 && bytes[at] === 0x0d);
  const startsFrom = (at) => fromBytes.every((b, i) => bytes[at + i] === b);
  const beginsMessage = (at) => {
    if (!startsFrom(at)) return false;
    const next = lineEnd(at) + 1;
    return next < bytes.length && fieldName(lineAt(next)) !== '';
  };
  const messages = [];
  let start = 0;
  while (start < bytes.length) {
    // The header block: up to the first empty line; its Content-Length, if any.
    let at = lineEnd(start) + 1;
    let length = null;
    while (at < bytes.length) {
      const end = lineEnd(at);
      if (isEmpty(at, end)) break;
      const field = /^content-length:[ \t]*(\d+)[ \t]*$/i.exec(lineAt(at));
      if (field) length = Number(field[1]);
      at = end + 1;
    }
    const bodyStart = Math.min(bytes.length, lineEnd(at) + 1);
    let end = -1;
    if (length !== null) {
      const candidate = bodyStart + length;
      const after = candidate + (bytes[candidate] === 0x0d && bytes[candidate + 1] === 0x0a ? 2 : bytes[candidate] === 0x0a ? 1 : 0);
      if (candidate === bytes.length || after === bytes.length || (after < bytes.length && beginsMessage(after))) end = after;
    }
    if (end < 0) {
      end = bytes.length;
      let empty = true;  // the line before is empty (the header block's end)
      for (let line = bodyStart; line < bytes.length;) {
        const lineStop = lineEnd(line);
        if (empty && beginsMessage(line)) {
          end = line;
          break;
        }
        empty = isEmpty(line, lineStop);
        line = lineStop + 1;
      }
    }
    messages.push({ start, end });
    start = end;
  }
  return messages;
}

// Whether a message may hold a section that plain scanning misses: a part in a transfer
// encoding other than 7bit, 8bit or binary, or flowed text.
function needsParsing(text) {
  return /^content-transfer-encoding:[ \t]*(?!(?:7bit|8bit|binary)[ \t]*(?:[;(]|\r?$))\S/im.test(text) ||
         /format[ \t]*=[ \t]*"?flowed/i.test(text);
}

// Whether a part's name looks like a section file's: .KQE, .KQn, .Knn or .nnn.
function sectionFileName(name) {
  return /\.(kqe|kq\d|k\d\d|\d\d\d)$/i.test(name || '');
}

// Whether a leaf part is read: text of any kind, messages, application/octet-stream and types
// with no name, and whatever its type a part named like a section file. Pictures, sound,
// video, archives and documents are passed over.
function partIsRead(node) {
  const type = node.contentType.parsed.value || '';
  const name = node.contentDisposition.parsed.params.filename || node.contentType.parsed.params.name;
  if (sectionFileName(name)) return true;
  return type === '' || !type.includes('/') || /^(text|message)\//.test(type) || type === 'application/octet-stream';
}

const encoder = new TextEncoder();

// The texts to scan of one parsed message: its leaf parts that are read, in order, with their
// transfer encoding undone (and flowed text unflowed); a message/rfc822 part is parsed in
// turn. In a multipart/alternative, text/html is passed over where text/plain stands beside.
async function partsOf(bytes, depth) {
  const parser = new PostalMime();
  await parser.parse(bytes);
  const texts = [];
  const walk = async (node, skipHtml) => {
    if (node.contentType.multipart) {
      const children = node.childNodes;
      const hasPlain = node.contentType.multipart === 'alternative' &&
        children.some((c) => !c.contentType.multipart && c.contentType.parsed.value === 'text/plain');
      for (const child of children) await walk(child, hasPlain);
      return;
    }
    const type = node.contentType.parsed.value;
    if (!node.content || node.content.byteLength === 0 || !partIsRead(node)) return;
    if (skipHtml && type === 'text/html') return;
    if (type === 'message/rfc822' && depth < 8) {
      texts.push(...await partsOf(node.content, depth + 1));
    } else if (type === 'text/plain' && /^flowed$/i.test(node.contentType.parsed.params.format || '')) {
      texts.push(encoder.encode(node.getTextContent()));
    } else {
      texts.push(new Uint8Array(node.content));
    }
  };
  await walk(parser.root, false);
  return texts;
}

// The bytes of a mailbox's message from start to end, its "From " line left out and its
// ">From " quoting undone: one ">" less before "From " at a line's start.
function messageBytes(bytes, start, end) {
  const from = Math.min(end, bytes.indexOf(0x0a, start) + 1 || end);
  const text = latin1.decode(bytes.subarray(from, end));  // one character a byte
  const drop = [];
  for (const m of text.matchAll(/^>+From /gm)) drop.push(from + m.index);
  if (drop.length === 0) return bytes.subarray(from, end);
  const out = new Uint8Array(end - from - drop.length);
  let at = from;
  let put = 0;
  for (const d of drop) {
    out.set(bytes.subarray(at, d), put);
    put += d - at;
    at = d + 1;
  }
  out.set(bytes.subarray(at, end), put);
  return out;
}

// A message larger than this is scanned as it stands: too large to be parsed whole.
const largestParsed = 256 << 20;

// The texts to scan of an input that is mail (kind from mailKindOf): runs of messages that
// need no parsing as the input's bytes that hold them, the parts of the others. Resolves to
// [Uint8Array] (views of bytes, or decoded parts).
async function mailTexts(bytes, kind) {
  const messages = kind === 'mailbox' ? messagesOf(bytes) : [{ start: 0, end: bytes.length }];
  const texts = [];
  let plainFrom = -1;  // the start of the run of messages scanned as they stand
  const endPlain = (at) => {
    if (plainFrom >= 0 && at > plainFrom) texts.push(bytes.subarray(plainFrom, at));
    plainFrom = -1;
  };
  for (const { start, end } of messages) {
    if (end - start > largestParsed || !needsParsing(latin1.decode(bytes.subarray(start, end)))) {
      if (plainFrom < 0) plainFrom = start;
      continue;
    }
    endPlain(start);
    const raw = kind === 'mailbox' ? messageBytes(bytes, start, end) : bytes;
    try {
      texts.push(...await partsOf(raw, 0));
    } catch (e) {
      texts.push(bytes.subarray(start, end));  // no mail postal-mime can read: as it stands
    }
  }
  endPlain(bytes.length);
  return texts;
}
