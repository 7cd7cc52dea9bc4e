import type { EditorBlock } from './block';

export type PlaceholderText = Record<string, string | ((block: EditorBlock) => unknown) | false>;
export type PlaceholderOption = boolean | undefined | { show?: 'empty' | 'focus'; text?: PlaceholderText; empty?: boolean };

export interface PlaceholderConfig {
  enabled: boolean;
  show: 'focus' | 'empty';
  text: PlaceholderText;
}

function isConfig(v: unknown): v is PlaceholderConfig {
  return typeof v === 'object' && v !== null && 'enabled' in v && 'show' in v && 'text' in v;
}

export function normalizePlaceholders(option: PlaceholderOption | PlaceholderConfig): PlaceholderConfig {
  if (isConfig(option)) return option;
  if (option === false) return { enabled: false, show: 'focus', text: {} };
  if (option === true || option === undefined || option === null || typeof option !== 'object')
    return { enabled: true, show: 'focus', text: {} };
  const show = option.show === 'empty' || option.empty === true ? 'empty' : 'focus';
  return { enabled: true, show, text: option.text ?? {} };
}
