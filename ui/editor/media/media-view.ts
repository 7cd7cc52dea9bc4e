// The component of the media blocks: a figure (image, video) or a div (file)
// that the caret never enters, drawn after the block's state. A remote address
// is never loaded by itself: its host is shown with a button that copies the
// file into the document.
import type { EditorBlock } from '../core/block';
import { h, trackBlockState, uiControl, type BlockView } from '../render/view';
import type { MediaBlock } from './media-block';
import { mediaTexts } from './media-texts';

function hostOf(url: string): string {
  try {
    return new URL(url).host;
  } catch {
    return url;
  }
}

function draw(block: MediaBlock, root: HTMLElement): void {
  const t = mediaTexts(block.editor);
  const type = block.type;
  const status = block.displayStatus;
  for (const c of ['pending', 'error', 'missing']) root.classList.toggle(c, status === c);
  root.removeAttribute('data-kelto-missing');
  const kids: (Node | string)[] = [];
  const chip = (...parts: (Node | string)[]) => h('span', { class: 'kelto-file-chip' }, ...parts);
  const name = block.name || t.file;
  if (status === 'error') {
    if (type === 'file') {
      const c = chip(t.uploadFailed);
      c.classList.add('kelto-file-chip--error');
      kids.push(c);
    } else kids.push(h('div', { class: `kelto-${type}-error` }, t.uploadFailed));
  } else if (status === 'missing') {
    root.setAttribute('data-kelto-missing', '');
    if (type === 'file') {
      const c = chip('📎', h('span', { class: 'kelto-file-name' }, name), h('span', { class: 'kelto-file-status' }, t.missing));
      c.classList.add('kelto-file-chip--error', 'kelto-file-chip--missing');
      kids.push(c);
    } else {
      kids.push(h('div', { class: `kelto-${type}-error kelto-${type}-missing`, 'data-kelto-missing': '' }, block.alt ? `${t.missing} — ${block.alt}` : t.missing));
    }
  } else if (status === 'pending' && type === 'file') {
    const c = chip('📎', h('span', { class: 'kelto-file-name' }, name), h('span', { class: 'kelto-file-status' }, t.uploading));
    c.classList.add('kelto-file-chip--pending');
    kids.push(c);
  } else if (block.isRemote && status !== 'rejected') {
    const button = uiControl('button', { type: 'button', class: 'kelto-media-fetch' }, () => void block.files.fetchIntoStore(block));
    button.textContent = t.fetchRemote;
    kids.push(h('div', { class: `kelto-media-remote kelto-${type}-remote` }, h('span', { class: 'kelto-media-host' }, t.remote.replace('{host}', hostOf(block.ref))), button));
  } else {
    const src = block.displaySrc;
    const shown = src && (type === 'file' || block.status === 'pending' || matches(block, src));
    if (shown && type === 'image') {
      kids.push(h('img', { src, alt: block.alt, draggable: 'false' }));
      if (status === 'pending') kids.push(h('div', { class: 'kelto-image-spinner' }, t.uploading));
    } else if (shown && type === 'video') {
      kids.push(h('video', { src, controls: '', draggable: 'false', ...(block.alt ? { 'aria-label': block.alt } : {}) }));
      if (status === 'pending') kids.push(h('div', { class: 'kelto-video-spinner' }, t.uploading));
    } else if (shown && type === 'file') {
      const link = h('a', { class: 'kelto-file-chip', href: src, download: block.name }, '📎', h('span', { class: 'kelto-file-name' }, name));
      // The chip opens nothing in the page: the address is only there to be dragged or saved.
      link.addEventListener('click', (e) => e.preventDefault());
      kids.push(link);
    } else if (type === 'file') kids.push(chip('📎', h('span', { class: 'kelto-file-name' }, name)));
    else kids.push(h('div', { class: `kelto-${type}-empty` }, type === 'image' ? t.noImage : t.noVideo));
  }
  root.replaceChildren(...kids);
}

/** Pictures show only bytes that hold a picture, videos only a video, judged by the bytes. */
function matches(block: MediaBlock, src: string): boolean {
  if (!src.startsWith('blob:')) return true;
  const type = block.files.typeOf(block.ref);
  if (type === null) return true;
  return type.startsWith(block.type === 'image' ? 'image/' : 'video/');
}

export function mediaView(block: EditorBlock): BlockView {
  const media = block as MediaBlock;
  const type = block.type;
  const root = h(type === 'file' ? 'div' : 'figure', {
    'data-block-id': block.id,
    'data-block-type': type,
    'data-kelto-inert': '',
    contenteditable: 'false',
    class: `kelto-${type}`,
  });
  block.element = root;
  const redraw = () => draw(media, root);
  redraw();
  const untrack = trackBlockState(block, root, { placeholder: null });
  const unwatch = media.watch((key) => (key === 'data' || key === 'previewUrl') && redraw());
  const unwatchFiles = media.watchFiles(redraw);
  const release = media.holdSource();
  return {
    root,
    destroy() {
      unwatch();
      unwatchFiles();
      untrack();
      release();
      if (block.element === root) block.element = null;
    },
  };
}
