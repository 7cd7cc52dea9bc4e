import { defineExtension } from '../core/extension';
import { TextBlock } from './plain-text';

/** A plain paragraph over `TextBlock`, the editor's default type. */
export class PlainParagraph extends TextBlock {}

export const plainParagraph = defineExtension('paragraph', { block: PlainParagraph, defaultBlock: true });
