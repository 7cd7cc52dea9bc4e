// A book's journal entries held in memory, answering as the core's entry commands do.

import type { JournalEntrySource } from '../journals';

export class MemoryEntries implements JournalEntrySource {
  readonly entries = new Map<string, Uint8Array>();
  readonly failing = new Set<string>();
  reads: string[] = [];

  async bookEntryNames(): Promise<string[]> {
    return [...this.entries.keys()].sort();
  }

  async readBookEntry(_bookId: string, name: string): Promise<Uint8Array> {
    this.reads.push(name);
    if (this.failing.has(name)) throw `bad request: the book has no entry "${name}"`;
    const bytes = this.entries.get(name);
    if (!bytes) throw `bad request: the book has no entry "${name}"`;
    return bytes;
  }
}
