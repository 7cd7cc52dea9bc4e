// Clicks on links never navigate the page: a click places the caret as in any
// text; with the command key held, or in a read-only editor, a web, mail or
// telephone address is handed to the host to open outside the page.
import type { Editor } from '../core/editor';
import { detectPlatform } from '../core/chords';
import { safeAddress } from '../text/address';

const OPENABLE = /^(https?|mailto|tel):/i;

/** The address a link click opens, or null when it opens nothing. */
export function linkToOpen(editor: Editor, event: MouseEvent): string | null {
  const el = event.target instanceof Element ? event.target : (event.target as Node | null)?.parentElement;
  const link = el?.closest('a[href]');
  if (!link) return null;
  const mod = detectPlatform() === 'mac' ? event.metaKey : event.ctrlKey;
  if (!mod && !editor.readonly) return null;
  const href = link.getAttribute('href') ?? '';
  return OPENABLE.test(href.trim()) && safeAddress(href, 'link') !== null ? href.trim() : null;
}

/** Handles a click inside the editor root: links never navigate; some open through the host. */
export function handleLinkClick(editor: Editor, event: MouseEvent): void {
  const el = event.target instanceof Element ? event.target : (event.target as Node | null)?.parentElement;
  if (!el?.closest('a[href]')) return;
  event.preventDefault();
  const href = linkToOpen(editor, event);
  if (href) editor.host.openLink?.(href);
}
