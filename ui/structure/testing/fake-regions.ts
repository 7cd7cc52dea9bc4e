// A stand-in for the editor's regions in unit tests: each place keeps its fields in a
// CRDT map of a real book document, as region blocks do.

import { LoroDoc, LoroMap } from 'loro-crdt';
import type { GoalPlace, GoalsEditor } from '../goals.svelte';

export class FakePlace implements GoalPlace {
  wordCount: number;
  children: FakePlace[] = [];
  constructor(
    private readonly doc: LoroDoc,
    private readonly map: LoroMap,
    words: number,
  ) {
    this.wordCount = words;
  }
  get fields(): Record<string, unknown> {
    return this.map.toJSON() as Record<string, unknown>;
  }
  setField(key: string, value: unknown, options: { commit?: boolean } = {}): void {
    if (value === undefined) this.map.delete(key);
    else this.map.set(key, value as never);
    if (options.commit !== false) this.doc.commit();
  }
}

export class FakeRegionsEditor implements GoalsEditor {
  readonly doc = new LoroDoc();
  readonly tree: FakePlace[] = [];
  private count = 0;

  place(words: number, parent?: FakePlace): FakePlace {
    const map = this.doc.getMap(`region-${this.count++}`);
    const place = new FakePlace(this.doc, map, words);
    if (parent) parent.children.push(place);
    else this.tree.push(place);
    return place;
  }

  /** The top-level blocks: here the top-level places only. */
  get children(): FakePlace[] {
    return this.tree;
  }

  get regions() {
    const list: FakePlace[] = [];
    const walk = (places: FakePlace[]) => {
      for (const p of places) {
        list.push(p);
        walk(p.children);
      }
    };
    walk(this.tree);
    return { list, tree: this.tree };
  }

  /** The origin of every commit that changed something, in order. */
  readonly commits: string[] = [];

  constructor() {
    this.doc.subscribe((e) => this.commits.push(e.origin ?? ''));
  }
}
