// Replays the text-editing trace in two peer libraries, Yjs and Automerge,
// doing what the delta exchange benchmark (../TextExchangeBench.cpp) does
// with our own sites:
//   replay     every patch made at site A, one transaction (change) each
//   oneshot    A's whole history merged into an empty site B
//              (Yjs: encodeStateAsUpdate + applyUpdate; Automerge: save + load);
//              A is replayed once per process, untimed
//   streaming  every patch made at A and delivered to B at once (Yjs: the
//              transaction's update event applied at B). Not for Automerge:
//              applying its changes one at a time to a document whose text
//              keeps growing ran for more than half an hour unfinished.
//   longmerge N  (Yjs only) a long history of N edits made from the trace
//              (longEdits below, the rule of ../EditTrace.h) at A, after A
//              and B both hold the trace's end text, merged by B:
//              encodeStateAsUpdate(A, B's state vector) + applyUpdate at B;
//              A is made once per N and process, untimed, B anew each run.
//              The reply adds applyMs (B's part alone) and textHash (FNV-1a
//              of B's text as UTF-8 bytes).
//   mixmerge N  (Yjs only) the same with a history of N edits of the
//              working-set peer program's mix (mixEdits below, the rule of
//              ../EditTrace.h's MixTrace) from an empty note at both: a
//              Y.Map of Count and Title beside a Y.Text (Text) and a Y.Array
//              (Numbers), each edit a transaction; textHash is of the
//              note's digest (Count, Title, Text in brackets, Numbers)
// Each run checks that the text ends as the trace's (a mixmerge: as A's).
//
//   node trace.mjs TRACE.json.gz            runs everything once (longmerge of
//                                           10^5 edits), prints a table
//   node trace.mjs --serve TRACE.json.gz    reads "<peer> <phase>" lines on stdin
//                                           and answers each with one JSON line:
//                                           {"ms": ..., "cpuMs": ..., "bytes": ...,
//                                           "ok": true}
//                                           or {"ok": false, "error": "..."};
//                                           "yjs save PATH" writes A's whole
//                                           history as one update to PATH
//   node trace.mjs --apply-yjs UPDATE OUT   a fresh process's first merge: applies
//                                           the update to an empty document, writes
//                                           its text to OUT and prints
//                                           {"ms": ..., "cpuMs": ..., "bytes": ...,
//                                           "baseKiB": ..., "peakKiB": ..., "ok": true},
//                                           the resident size as the merge begins
//                                           and the peak during the merge (reset
//                                           then through /proc/self/clear_refs, as
//                                           our receiver does); the trace is not
//                                           read and only Yjs is loaded
import { readFileSync, writeFileSync } from 'node:fs';
import { createInterface } from 'node:readline';
import { gunzipSync } from 'node:zlib';
import { performance } from 'node:perf_hooks';

const applyOnly = process.argv[2] === '--apply-yjs';
const Y = await import('yjs');
const A = applyOnly ? null : await import('@automerge/automerge');

function loadTrace(path) {
  const json = JSON.parse(gunzipSync(readFileSync(path)).toString('utf8'));
  const patches = [];
  for (const txn of json.txns) for (const p of txn.patches) patches.push(p);
  return { patches, end: json.endContent };
}

// A run's wall time and the process's processor time (every thread, user
// and system, so the collector's and compiler's threads count), in ms.
function startTimer() {
  return { wall: performance.now(), cpu: process.cpuUsage() };
}
function stopTimer(t) {
  const ms = performance.now() - t.wall;
  const c = process.cpuUsage(t.cpu);
  return { ms, cpuMs: (c.user + c.system) / 1000 };
}

// The long history of ../EditTrace.h (LongTrace): the trace's patches over
// and over, each copy writing the trace's text again after the text the
// copies before it left, which starts as the trace's end: copy k's patches
// at their positions plus k + 1 times the end's length.
function longEdits(trace, n, f) {
  const block = trace.end.length;
  let done = 0;
  for (let at = block; done < n; at += block) {
    for (const [pos, del, ins] of trace.patches) {
      if (done++ === n) return;
      f(at + pos, del, ins);
    }
  }
}

function longEnd(trace, n) {
  const per = trace.patches.length;
  let done = 0;
  const copies = [trace.end];
  for (; n - done >= per; done += per) copies.push(trace.end);
  let part = '';
  for (let i = 0; i < n - done; ++i) {
    const [pos, del, ins] = trace.patches[i];
    part = part.slice(0, pos) + ins + part.slice(pos + del);
  }
  return copies.join('') + part;
}

// The edits of ../EditTrace.h's MixTrace: f(edit) for each of n, where
// edit is ['count', value], ['title', word], ['text+', pos, word],
// ['text-', pos, count], ['numbers+', pos, numbers] or ['numbers-', pos,
// count]. The draws of a xorshift generator, as there.
function mixEdits(n, f) {
  let state = 2463534242;
  const draw = () => {
    state ^= state << 13;
    state >>>= 0;
    state ^= state >>> 17;
    state ^= state << 5;
    state >>>= 0;
    return state;
  };
  const word = () => {
    const k = 1 + (draw() % 4);
    let w = '';
    for (let i = 0; i < k; ++i) w += String.fromCharCode(97 + (draw() % 26));
    return w;
  };
  let text = 0;
  let numbers = 0;
  for (let i = 0; i < n; ++i) {
    const erase = draw() % 3 === 0;
    const kind = draw() % 4;
    if (kind === 0) {
      f(['count', draw() % 1000]);
    } else if (kind === 1) {
      const w = word();
      f(['title', w + word()]);
    } else {
      const size = kind === 2 ? text : numbers;
      let edit;
      if (erase && size > 0) {
        const pos = draw() % size;
        const count = 1 + (draw() % Math.min(3, size - pos));
        edit = [kind === 2 ? 'text-' : 'numbers-', pos, count];
      } else if (kind === 2) {
        const w = word();
        edit = ['text+', draw() % (size + 1), w];
      } else {
        const v = new Array(1 + (draw() % 3));
        for (let k = 0; k < v.length; ++k) v[k] = draw() % 100;
        edit = ['numbers+', draw() % (size + 1), v];
      }
      const grown = edit[0].endsWith('+') ? edit[2].length : -edit[2];
      if (kind === 2) text += grown;
      else numbers += grown;
      f(edit);
    }
  }
}

// FNV-1a over the text's UTF-8 bytes (the trace is ASCII).
function textHash(text) {
  let h = 0x811c9dc5;
  const bytes = Buffer.from(text, 'utf8');
  for (let i = 0; i < bytes.length; ++i) h = Math.imul(h ^ bytes[i], 0x01000193) >>> 0;
  return h;
}

// ---- Yjs

function yjsReplay(patches, onUpdate) {
  const doc = new Y.Doc();
  const text = doc.getText('text');
  if (onUpdate) doc.on('update', onUpdate);
  for (const [pos, del, ins] of patches) {
    doc.transact(() => {
      if (del) text.delete(pos, del);
      if (ins) text.insert(pos, ins);
    });
  }
  return doc;
}

const yjsText = (doc) => doc.getText('text').toString();

// The site A of the one-shot runs, per peer.
const authors = {};
// The site A of the long merges, per N: A's document, the update that makes
// B (both holding the trace's end) and the text B must end with.
const longAuthors = new Map();

function yjsLongAuthor(trace, n) {
  let author = longAuthors.get(n);
  if (author) return author;
  const a = new Y.Doc();
  const text = a.getText('text');
  a.transact(() => text.insert(0, trace.end));
  const base = Y.encodeStateAsUpdate(a);
  longEdits(trace, n, (pos, del, ins) => {
    a.transact(() => {
      if (del) text.delete(pos, del);
      if (ins) text.insert(pos, ins);
    });
  });
  author = { a, base, end: longEnd(trace, n) };
  longAuthors.set(n, author);
  return author;
}

// The site A of the mixed merges, per N: A's document, the update that
// makes B (both holding the empty note) and the digest B must end with.
const mixAuthors = new Map();

function yjsNoteDigest(doc) {
  const fields = doc.getMap('note');
  let d = `${fields.get('Count') ?? 0} ${fields.get('Title') ?? ''} [${doc.getText('text').toString()}]`;
  for (const x of doc.getArray('numbers').toArray()) d += ` ${x}`;
  return d;
}

function yjsMixAuthor(n) {
  let author = mixAuthors.get(n);
  if (author) return author;
  const a = new Y.Doc();
  const fields = a.getMap('note');
  const text = a.getText('text');
  const numbers = a.getArray('numbers');
  const base = Y.encodeStateAsUpdate(a);
  mixEdits(n, (e) => {
    a.transact(() => {
      switch (e[0]) {
        case 'count': fields.set('Count', e[1]); break;
        case 'title': fields.set('Title', e[1]); break;
        case 'text+': text.insert(e[1], e[2]); break;
        case 'text-': text.delete(e[1], e[2]); break;
        case 'numbers+': numbers.insert(e[1], e[2]); break;
        default: numbers.delete(e[1], e[2]); break;
      }
    });
  });
  author = { a, base, end: yjsNoteDigest(a) };
  mixAuthors.set(n, author);
  return author;
}

// A long merge at a new B that took base: A's update from B's state
// vector, then applied at B.
function yjsMerge(author, read) {
  const b = new Y.Doc();
  Y.applyUpdate(b, author.base);
  const t0 = startTimer();
  const update = Y.encodeStateAsUpdate(author.a, Y.encodeStateVector(b));
  const t1 = startTimer();
  Y.applyUpdate(b, update);
  const text = read(b);
  const apply = stopTimer(t1);
  const { ms, cpuMs } = stopTimer(t0);
  return { ms, cpuMs, applyMs: apply.ms, bytes: update.length, text, end: author.end, textHash: textHash(text) };
}

const countArg = (phase, arg) => {
  const n = Number(arg);
  if (!Number.isSafeInteger(n) || n < 0) throw new Error(`${phase}: bad edit count "${arg}"`);
  return n;
};

const yjs = {
  replay(trace) {
    const t0 = startTimer();
    const a = yjsReplay(trace.patches);
    const { ms, cpuMs } = stopTimer(t0);
    return { ms, cpuMs, bytes: 0, text: yjsText(a) };
  },
  oneshot(trace) {
    const a = (authors.yjs ??= yjsReplay(trace.patches));
    const t0 = startTimer();
    const update = Y.encodeStateAsUpdate(a);
    const b = new Y.Doc();
    Y.applyUpdate(b, update);
    const text = yjsText(b);
    const { ms, cpuMs } = stopTimer(t0);
    return { ms, cpuMs, bytes: update.length, text };
  },
  streaming(trace) {
    const b = new Y.Doc();
    let bytes = 0;
    const t0 = startTimer();
    yjsReplay(trace.patches, (update) => {
      bytes += update.length;
      Y.applyUpdate(b, update);
    });
    const { ms, cpuMs } = stopTimer(t0);
    return { ms, cpuMs, bytes, text: yjsText(b) };
  },
  longmerge(trace, arg) {
    return yjsMerge(yjsLongAuthor(trace, countArg('longmerge', arg)), yjsText);
  },
  mixmerge(trace, arg) {
    return yjsMerge(yjsMixAuthor(countArg('mixmerge', arg)), yjsNoteDigest);
  },
};

// ---- Automerge

function automergeReplay(patches) {
  let doc = A.change(A.init(), (d) => {
    d.text = '';
  });
  for (const [pos, del, ins] of patches) {
    doc = A.change(doc, (d) => {
      A.splice(d, ['text'], pos, del, ins);
    });
  }
  return doc;
}

const automerge = {
  replay(trace) {
    const t0 = startTimer();
    const a = automergeReplay(trace.patches);
    const { ms, cpuMs } = stopTimer(t0);
    return { ms, cpuMs, bytes: 0, text: a.text };
  },
  oneshot(trace) {
    const a = (authors.automerge ??= automergeReplay(trace.patches));
    const t0 = startTimer();
    const saved = A.save(a);
    const b = A.load(saved);
    const text = b.text;
    const { ms, cpuMs } = stopTimer(t0);
    return { ms, cpuMs, bytes: saved.length, text };
  },
};

const peers = { yjs, automerge };

function run(trace, peer, phase, arg) {
  const fn = Object.hasOwn(peers, peer) && Object.hasOwn(peers[peer], phase) ? peers[peer][phase] : null;
  if (!fn) return { ok: false, error: `unknown run "${peer} ${phase}"` };
  const r = fn(trace, arg);
  if (r.text !== (r.end ?? trace.end)) return { ok: false, error: `${peer} ${phase}: the text differs from the trace's` };
  const reply = { ok: true, ms: r.ms, cpuMs: r.cpuMs, bytes: r.bytes };
  if (r.applyMs !== undefined) reply.applyMs = r.applyMs;
  if (r.textHash !== undefined) reply.textHash = r.textHash;
  return reply;
}

if (applyOnly) {
  const update = new Uint8Array(readFileSync(process.argv[3]));
  // (The peak from /proc, set to the resident size now: resourceUsage's is
  // inherited from the parent, and what came before the merge is not its.)
  const statusKiB = (key) => Number(new RegExp(`^${key}:\\s*(\\d+)`, 'm').exec(readFileSync('/proc/self/status', 'utf8'))[1]);
  writeFileSync('/proc/self/clear_refs', '5');
  const baseKiB = statusKiB('VmRSS');
  const t0 = startTimer();
  const b = new Y.Doc();
  Y.applyUpdate(b, update);
  const text = yjsText(b);
  const { ms, cpuMs } = stopTimer(t0);
  const peakKiB = statusKiB('VmHWM');
  writeFileSync(process.argv[4], text);
  process.stdout.write(JSON.stringify({ ok: true, ms, cpuMs, bytes: update.length, baseKiB, peakKiB }) + '\n');
  process.exit(0);
}

const args = process.argv.slice(2);
const serve = args[0] === '--serve';
if (serve) args.shift();
if (args.length !== 1) {
  console.error('usage: node trace.mjs [--serve] TRACE.json.gz');
  process.exit(2);
}
const trace = loadTrace(args[0]);

if (serve) {
  const lines = createInterface({ input: process.stdin });
  for await (const line of lines) {
    const [peer, phase, arg] = line.trim().split(/\s+/);
    let reply;
    try {
      if (peer === 'yjs' && phase === 'save') {
        const update = Y.encodeStateAsUpdate((authors.yjs ??= yjsReplay(trace.patches)));
        writeFileSync(arg, update);
        reply = { ok: true, ms: 0, cpuMs: 0, bytes: update.length };
      } else {
        reply = run(trace, peer, phase, arg);
      }
    } catch (e) {
      reply = { ok: false, error: String(e?.stack ?? e) };
    }
    process.stdout.write(JSON.stringify(reply) + '\n');
  }
} else {
  for (const [peer, phases] of Object.entries(peers)) {
    for (const phase of Object.keys(phases)) {
      const r = run(trace, peer, phase, phase.endsWith('merge') ? '100000' : undefined);
      console.log(r.ok ? `${peer} ${phase}: ${r.ms.toFixed(1)} ms, ${r.bytes} bytes` : r.error);
    }
  }
}
