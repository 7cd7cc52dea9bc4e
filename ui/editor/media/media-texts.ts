// The texts a media block shows; a host gives its own (translated) ones with
// the editor option `files.texts`.
import type { Editor } from '../core/editor';

export interface MediaTexts {
  uploadFailed: string;
  missing: string;
  uploading: string;
  noImage: string;
  noVideo: string;
  file: string;
  /** A remote picture or video the editor does not fetch by itself; `{host}` is its host. */
  remote: string;
  /** The button that copies a remote file into the document. */
  fetchRemote: string;
  retry: string;
}

export const MEDIA_TEXTS: MediaTexts = {
  uploadFailed: '⚠️ Upload failed',
  missing: 'Missing file',
  uploading: 'Uploading…',
  noImage: 'No image',
  noVideo: 'No video',
  file: 'file',
  remote: 'From {host}',
  fetchRemote: 'Copy it here',
  retry: 'Retry',
};

export function mediaTexts(editor: Editor): MediaTexts {
  const given = (editor.fileConfig as { texts?: Partial<MediaTexts> } | undefined)?.texts;
  return given && typeof given === 'object' ? { ...MEDIA_TEXTS, ...given } : MEDIA_TEXTS;
}
