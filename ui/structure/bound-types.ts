// The region types of a book bound to its editor, for the parts of the book
// editor that ask about a type's optional title before anything else exists.
import type { Editor } from '../editor';
import type { RegionTypes } from './region-types.svelte';

const bound = new WeakMap<Editor, RegionTypes>();

export function bindRegionTypes(editor: Editor, types: RegionTypes): void {
  bound.set(editor, types);
}

export function boundRegionTypes(editor: Editor): RegionTypes | undefined {
  return bound.get(editor);
}

/** True only when the bound types give the type `optionalTitle` exactly `true`. */
export function hasOptionalTitle(editor: Editor, type: string): boolean {
  return bound.get(editor)?.types[type]?.optionalTitle === true;
}
