import { render } from 'svelte/server';
import { afterEach, describe, expect, it } from 'vitest';
import ChannelTag from './ChannelTag.svelte';
import { setCurrentI18n } from './i18n/current';
import { I18n } from './i18n/i18n.svelte';
import { iconDataUrl, iconStroke } from './icons';
import Keycap from './Keycap.svelte';
import KeycapText from './KeycapText.svelte';
import { keycapPieces, keycapTextPieces } from './keycaps';
import { isMac, shortcutLabel } from './platform';
import SvgIcon from './SvgIcon.svelte';

const original = Object.getOwnPropertyDescriptor(globalThis, 'navigator');
function platform(nav: Record<string, unknown>): void {
  Object.defineProperty(globalThis, 'navigator', { configurable: true, value: nav });
}
afterEach(() => {
  if (original) Object.defineProperty(globalThis, 'navigator', original);
  setCurrentI18n(null);
});

// Server rendering gives the markup without a DOM; the comments are hydration marks.
const html = (component: any, props: Record<string, unknown>): string =>
  render(component, { props }).body.replace(/<!--[^>]*-->/g, '');

describe('isMac and shortcutLabel', () => {
  it.each([
    [{ userAgentData: { platform: 'macOS' }, platform: 'Linux x86_64' }, true],
    [{ platform: 'MacIntel' }, true],
    [{ platform: 'iPhone' }, true],
    [{ platform: 'iPad' }, true],
    [{ userAgentData: { platform: 'Linux' }, platform: 'MacIntel' }, false],
    [{ platform: 'Linux x86_64' }, false],
    [{ platform: 'Win32' }, false],
    [{}, false],
  ])('%o is a Mac: %s', (nav, mac) => {
    platform(nav);
    expect(isMac()).toBe(mac);
    expect(shortcutLabel(',')).toBe(mac ? '⌘,' : 'Ctrl+,');
  });
});

describe('key texts', () => {
  it('splits a key text around the Return and Backspace glyphs', () => {
    expect(keycapPieces('↵')).toEqual([{ icon: 'enter' }]);
    expect(keycapPieces('Esc')).toEqual([{ text: 'Esc' }]);
    expect(keycapPieces('⌘↵ then ⌫')).toEqual([{ text: '⌘' }, { icon: 'enter' }, { text: ' then ' }, { icon: 'backspace' }]);
  });

  it('draws placeholders of hints as key caps, dropping one space after each', () => {
    expect(keycapTextPieces('{enter} Start · Esc to cancel')).toEqual([{ icon: 'enter' }, { text: 'Start · Esc to cancel' }]);
    expect(keycapTextPieces('{enter} Resume the review · {backspace} to abandon it')).toEqual([
      { icon: 'enter' },
      { text: 'Resume the review · ' },
      { icon: 'backspace' },
      { text: 'to abandon it' },
    ]);
    expect(keycapTextPieces('{enter}  two spaces')).toEqual([{ icon: 'enter' }, { text: ' two spaces' }]);
    expect(keycapTextPieces('no keys {here}')).toEqual([{ text: 'no keys {here}' }]);
  });

  it.each(['constructor', 'toString', '__proto__', 'hasOwnProperty'])('reads %s as text, never as a key name', (word) => {
    expect(keycapPieces(word)).toEqual([{ text: word }]);
    expect(keycapTextPieces(word)).toEqual([{ text: word }]);
  });

  it('renders a key cap of a glyph as its icon alone, and a word as text alone', () => {
    const enter = html(Keycap, { k: '↵' });
    expect(enter).toContain('class="key-icon"');
    expect(enter).toContain('M11 3v4.5H3.5');
    expect(enter.replace(/<[^>]*>/g, '').trim()).toBe('');
    expect(html(Keycap, { k: 'Esc' }).trim()).toBe('Esc');
  });

  it('renders a hint with a key cap and the rest of the text without a leading space', () => {
    const out = html(KeycapText, { text: '{enter} Start · Esc to cancel' });
    expect(out).toMatch(/^<span class="keycap[^"]*"><svg[^>]*height="11"/);
    expect(out).toMatch(/<\/span>Start · Esc to cancel$/);
  });
});

describe('SvgIcon', () => {
  it('draws an outline icon in its square box with the default stroke, hidden from assistive technology', () => {
    const out = html(SvgIcon, { name: 'check' });
    expect(out).toContain('viewBox="0 0 10 10"');
    expect(out).toContain('width="10"');
    expect(out).toContain('height="10"');
    expect(out).toContain(`stroke-width="${iconStroke}"`);
    expect(out).toContain('fill="none"');
    expect(out).toContain('stroke-linecap="round"');
    expect(out).toContain('aria-hidden="true"');
  });

  it('draws the mark filled, even-odd, scaled to its own box', () => {
    const out = html(SvgIcon, { name: 'mark', size: 20 });
    expect(out).toContain('viewBox="0 0 796.2 1000"');
    expect(out).toContain('height="20"');
    expect(out).toContain(`width="${(20 * 796.2) / 1000}"`);
    expect(out).toContain('fill-rule="evenodd"');
    expect(out).toContain('stroke="none"');
  });

  it('takes a size, a stroke and a class', () => {
    const out = html(SvgIcon, { name: 'plus', size: 24, stroke: 2, class: 'big' });
    expect(out).toContain('class="big');
    expect(out).toContain('width="24"');
    expect(out).toContain('stroke-width="2"');
  });
});

describe('iconDataUrl', () => {
  it('holds the outline icon as a percent-encoded SVG data address', () => {
    const value = iconDataUrl('enter', '#a8a8a4');
    const match = value.match(/^url\("data:image\/svg\+xml,(.*)"\)$/);
    expect(match).not.toBeNull();
    expect(match![1]).not.toMatch(/[<>"#\s]/);
    const svg = decodeURIComponent(match![1]);
    expect(svg).toContain('width="14" height="14" viewBox="0 0 14 14"');
    expect(svg).toContain('stroke="#a8a8a4"');
    expect(svg).toContain('<path d="M11 3v4.5H3.5"/><path d="M6 5L3.5 7.5 6 10"/>');
  });
});

describe('ChannelTag', () => {
  function root(channel: string | null): { i18n: I18n; updater: { channel: string } | null } {
    const app = { updater: channel === null ? null : { channel } } as { i18n: I18n; updater: { channel: string } | null };
    app.i18n = new I18n(app);
    return app;
  }

  it('names a channel the dictionary knows, in the current language', () => {
    expect(html(ChannelTag, { app: root('alpha') })).toContain('>alpha</span>');
    const app = root('beta');
    app.i18n.setLocale('fr');
    setCurrentI18n(app.i18n);
    expect(html(ChannelTag, { app })).toContain('>bêta</span>');
  });

  it.each([['nightly'], [''], [null]])('draws nothing for the channel %s', (channel) => {
    expect(html(ChannelTag, { app: root(channel) }).trim()).toBe('');
  });
});
