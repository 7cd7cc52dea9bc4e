// What the writer lets an assistant do, right by right. Listing the visible books
// needs no right; every other tool needs one, refused until the writer grants it.

export const assistantRights = ['outline', 'text', 'search', 'stats'] as const;
export type AssistantRight = (typeof assistantRights)[number];
export type Rights = Record<AssistantRight, boolean>;

/** The plan is readable from the start; text, search and statistics wait for the writer. */
export const defaultRights: Readonly<Rights> = Object.freeze({ outline: true, text: false, search: false, stats: false });

export function isAssistantRight(name: unknown): name is AssistantRight {
  return typeof name === 'string' && (assistantRights as readonly string[]).includes(name);
}
