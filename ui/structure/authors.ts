// Who wrote in a book, as the authors list and the new-computer question show it: the
// writer with their computers, and every other person, whose computers are linked
// through the "also me" lists of their journals.

import { dedupeRecords, isStretch, type JournalRecord } from './journal';
import type { JournalSummary } from './journals';
import { recordsSummary } from './stats';

export interface Computer {
  id: string;
  here: boolean;
  at: number | null;
}

export interface Author {
  key: string;
  you: boolean;
  name: string;
  ids: string[];
  journals: JournalSummary[];
  computers: number;
  writingDays: number;
  lastAt: number | null;
  list: Computer[];
}

export interface Authors {
  visible: boolean;
  people: Author[];
}

export interface AuthorsInput {
  ownId: string;
  writerName: string;
  mine: readonly JournalSummary[];
  foreign: readonly JournalSummary[];
  now: number;
}

function latestActivity(records: readonly JournalRecord[]): number | null {
  let latest: number | null = null;
  for (const r of records) {
    const at = isStretch(r) ? r.to : r.at;
    if (latest === null || at > latest) latest = at;
  }
  return latest;
}

function earliestActivity(records: readonly JournalRecord[]): number | null {
  let earliest: number | null = null;
  for (const r of records) {
    const at = isStretch(r) ? r.from : r.at;
    if (earliest === null || at < earliest) earliest = at;
  }
  return earliest;
}

/** The journal with the latest activity among those given; the first wins a tie. */
function mostRecent(journals: readonly JournalSummary[]): JournalSummary | undefined {
  let best: JournalSummary | undefined;
  let bestAt = Number.NEGATIVE_INFINITY;
  for (const j of journals) {
    const at = latestActivity(j.records) ?? Number.NEGATIVE_INFINITY;
    if (!best || at > bestAt) {
      best = j;
      bestAt = at;
    }
  }
  return best;
}

/** Latest first, those without activity last; the sort is stable. */
function byLatest<T>(items: T[], at: (item: T) => number | null): T[] {
  return [...items].sort((a, b) => (at(b) ?? Number.NEGATIVE_INFINITY) - (at(a) ?? Number.NEGATIVE_INFINITY) || 0);
}

/** Groups of journals of one person: linked when one names the other in its `alsoMe`, through chains too. */
export function linkJournals(summaries: readonly JournalSummary[]): JournalSummary[][] {
  const parent = summaries.map((_, i) => i);
  const find = (i: number): number => (parent[i] === i ? i : (parent[i] = find(parent[i])));
  const indexOf = new Map(summaries.map((s, i) => [s.id, i]));
  summaries.forEach((s, i) => {
    for (const id of s.alsoMe) {
      const j = indexOf.get(id);
      if (j === undefined) continue;
      const [a, b] = [find(i), find(j)];
      if (a !== b) parent[Math.max(a, b)] = Math.min(a, b);
    }
  });
  const groups = new Map<number, JournalSummary[]>();
  summaries.forEach((s, i) => {
    const root = find(i);
    const group = groups.get(root) ?? [];
    group.push(s);
    groups.set(root, group);
  });
  return [...groups.values()];
}

export function authorsOf({ ownId, writerName, mine, foreign, now }: AuthorsInput): Authors {
  const named = mine.filter((j) => j.name.trim() !== '');
  const name = writerName.trim() || (mostRecent(named)?.name ?? '');

  const own = mine.find((j) => j.id === ownId);
  const here: Computer = { id: ownId, here: true, at: own ? earliestActivity(own.records) : null };
  const elsewhere = byLatest(
    mine.filter((j) => j.id !== ownId).map((j) => ({ id: j.id, here: false, at: latestActivity(j.records) })),
    (c) => c.at,
  );
  const computers = [here, ...elsewhere];
  const writer: Author = {
    key: ownId,
    you: true,
    name,
    ids: computers.map((c) => c.id),
    journals: [...mine],
    computers: computers.length,
    writingDays: 0,
    lastAt: latestActivity(dedupeRecords(mine.map((j) => j.records))),
    list: computers.length >= 2 ? computers : [],
  };

  const others = byLatest(
    linkJournals(foreign).map((group): Author => {
      const summary = recordsSummary(dedupeRecords(group.map((j) => j.records)), now);
      return {
        key: group.map((j) => j.id).sort()[0],
        you: false,
        name: mostRecent(group)?.name ?? '',
        ids: group.map((j) => j.id),
        journals: group,
        computers: group.length,
        writingDays: summary.writingDays,
        lastAt: summary.lastAt,
        list: [],
      };
    }),
    (a) => a.lastAt,
  );
  return { visible: others.length > 0 || writer.computers >= 2, people: [writer, ...others] };
}

/** The foreign journals that name this computer as the same writer and are not refused. */
export function recognisedJournals(foreign: readonly JournalSummary[], ownId: string, refused: readonly string[]): JournalSummary[] {
  return foreign.filter((j) => j.alsoMe.includes(ownId) && !refused.includes(j.id));
}

export interface CandidatesInput {
  foreign: readonly JournalSummary[];
  refused: readonly string[];
  othersCount: number;
  ownRecords: number;
}

/** Journals to ask about: only on a computer that has not written in the book and knows none of them. */
export function newComputerCandidates({ foreign, refused, othersCount, ownRecords }: CandidatesInput): JournalSummary[] {
  if (ownRecords > 0 || othersCount > 0) return [];
  return foreign.filter((j) => !refused.includes(j.id));
}
