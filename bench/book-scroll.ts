// The long book the window's scroll benchmarks open (250,000 words in 300 chapters of
// scenes), and the scroll through it, 400 px a frame, as a page script: its frames, when
// each frame's callback ran and when the page sent a save of the book.
import type { LoroText } from 'loro-crdt';
import { regionEditor } from '../ui/editor/testing';
import { writeGeneratedBook } from '../ui/book/testing/generated-book';

export const CHAPTERS = 300;
export const WORDS = 250_000;

/** The same book as the editor harness's benchmark: chapters of four scenes of ten paragraphs, every fourth a dialogue line; and its texts. */
export function makeBook(): { bytes: Uint8Array; texts: string[] } {
  const e = regionEditor();
  writeGeneratedBook(e, CHAPTERS, WORDS);
  const map = e.doc.getMap('velnor');
  for (const k of ['schema:2', 'schema:3']) map.set(k, { app: '0.3.3' });
  e.doc.commit();
  const bytes = e.doc.export({ mode: 'snapshot' });
  const texts = e.tree.getNodes({ withDeleted: false }).map((n) => (n.data.get('text') as LoroText | undefined)?.toString() ?? '');
  e.destroy();
  return { bytes, texts };
}

// The floor of a scroll: the book's texts as plain paragraphs in a scrolling sheet of
// the application's size, in WebKitGTK's MiniBrowser, scrolled the same way. Each
// frame's start is kept, with the end of the callback's read of the sheet's height (it
// lays out what changed since the last frame), the frame's request id, and when the
// page sent a save of the book (an autosave can fall within the scroll: its work holds
// the page up before it is sent). Where each frame paints the text at the view's top is
// read once it is laid out (a resize observer's callback, the sheet observed anew each
// frame): between two frames that text must move by the scroll's 400 px and no more,
// whatever was drawn or taken off above it; each other move is kept (px).
export const SCROLL_STEPS = `
  const done = arguments[0];
  const sheet = document.querySelector('.sheet');
  sheet.scrollTop = 0;
  const frames = [], starts = [], laid = [], ids = [], saves = [], moves = [];
  let seen = null;
  let compared = 0;
  let scrolled = 0;
  const painted = typeof ResizeObserver === 'function' ? new ResizeObserver(() => {
    const box = sheet.getBoundingClientRect();
    if (seen && seen.el.isConnected && scrolled === 400 && sheet.scrollTop + sheet.clientHeight < sheet.scrollHeight - 1) {
      compared++;
      const moved = seen.el.getBoundingClientRect().top - (seen.top - 400);
      if (Math.abs(moved) >= 1) moves.push(Math.round(moved));
    }
    scrolled = 0;
    const hit = document.elementFromPoint(box.left + box.width / 2, box.top + 40);
    const el = hit && hit.closest('[data-block-id], p');
    seen = el ? { el, top: el.getBoundingClientRect().top } : null;
  }) : null;
  const clock = Date.now() - performance.now();
  const send = window.fetch;
  window.fetch = function (...args) {
    if (/\\/ipc\\/book_save/.test(String(args[0]))) saves.push(performance.now());
    return send.apply(this, args);
  };
  let last = 0;
  let most = 0;
  ids.push(requestAnimationFrame(function step(t) {
    if (last) frames.push(t - last);
    last = t;
    starts.push(performance.now());
    most = Math.max(most, sheet.querySelectorAll('[data-block-id], p').length);
    const end = sheet.scrollTop + sheet.clientHeight >= sheet.scrollHeight - 1;
    laid.push(performance.now());
    if (end) {
      window.fetch = send;
      painted?.disconnect();
      return done({ frames, height: sheet.scrollHeight, most, starts, laid, ids, saves, moves, compared, clock, view: [innerWidth, innerHeight, devicePixelRatio] });
    }
    sheet.scrollTop += 400;
    scrolled += 400;
    painted?.disconnect();
    painted?.observe(sheet);
    ids.push(requestAnimationFrame(step));
  }));
`;

export interface Scroll {
  frames: number[];
  height: number;
  most: number;
  /** When each frame's callback ran (ms, the page's clock). */
  starts: number[];
  /** When its read of the sheet's height, which lays out what changed, ended. */
  laid: number[];
  /** Each callback's request id (the inspector's timeline names it). */
  ids: number[];
  /** When the page sent a save of the book. */
  saves: number[];
  /** Each move of the text at the view's top between two painted frames other than the scroll's (px). */
  moves: number[];
  /** How many pairs of painted frames were compared for them. */
  compared: number;
  /** The wall clock less the page's clock (ms): a page time plus this is ms since the epoch. */
  clock: number;
  /** The window's size (CSS px) and its device pixel ratio. */
  view: [number, number, number];
}

/** The frames over 33 ms, each with its length and whether a save of the book was sent within it. */
export function longFrames(scroll: Scroll): string {
  const long: string[] = [];
  scroll.frames.forEach((f, i) => {
    if (f <= 33) return;
    const saved = scroll.saves.some((at) => at >= scroll.starts[i] && at < scroll.starts[i + 1]);
    long.push(`#${i + 1} ${f.toFixed(0)} ms${saved ? ' (a save of the book)' : ''}`);
  });
  return long.join(', ');
}

/** What the view's long drawing turns since `from` (page ms) spent their time on, as the view tells it with each. */
export const LONG_TURNS = (from: number) =>
  `performance.getEntriesByName('velnor:view:long-turn').filter((m) => m.startTime >= ${from}).map((m) => ({ at: m.startTime, ms: m.duration, ...m.detail }))`;

export interface LongTurn {
  at: number;
  ms: number;
  look?: number;
  prepare?: number;
  draw?: number;
  drawn?: number;
  off?: number;
  gone?: number;
  place?: number;
  room?: number;
}

export const describeTurn = (t: LongTurn) =>
  `${t.ms.toFixed(0)} ms (look ${t.look ?? '?'}, prepare ${t.prepare ?? '?'}, draw ${t.draw ?? '?'} for ${t.drawn ?? '?'} units, take off ${t.off ?? '?'} for ${t.gone ?? '?'}, place kept ${t.place ?? '?'}, room ${t.room ?? '?'})`;

/** The moves of the text at the view's top other than the scroll's, told in a few words. */
export const describeMoves = (scroll: Scroll) =>
  `${scroll.moves.length}${scroll.moves.length ? ` (${scroll.moves.slice(0, 12).join(', ')}${scroll.moves.length > 12 ? ', …' : ''} px)` : ''} in ${scroll.compared} pairs of frames`;
