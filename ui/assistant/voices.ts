// The explainer's choices: where the writer's assistant runs (the voice decides where
// what it reads goes), and what Velnor promises, in the order they are shown.

export const assistantVoices = ['local', 'server', 'online'] as const;
export type AssistantVoice = (typeof assistantVoices)[number];

/** The voice chosen when the explainer first shows. */
export const firstVoice: AssistantVoice = 'online';

/** The tag's look: green when nothing leaves, neutral under conditions, amber under another's rules. */
export const voiceTags: Record<AssistantVoice, 'sur' | 'cond' | 'regles'> = { local: 'sur', server: 'cond', online: 'regles' };

export const assistantPromises = ['neverSends', 'offUntilOn', 'booksOneByOne', 'rightsOneByOne', 'noEdits', 'journaled'] as const;

/** The rights listed in the settings, then the one that is only announced. */
export const soonRight = 'propose';
