// Places of a real editor for the goals' tests: regions of the novel's types,
// each holding a paragraph of a given number of words.
import { type RichTextBehaviour, createEditor, fullPreset, regionsExtension, type RegionBlock, type RegionEntry, type Editor } from '../../editor';
import type { GoalPlace } from '../goals.svelte';
import { RegionTypes } from '../region-types.svelte';

const words = (n: number) => Array.from({ length: n }, () => 'mot').join(' ');

/** A place followed by its region block: entries are rebuilt at every change of the outline. */
export class Place implements GoalPlace {
  constructor(
    private readonly editor: Editor,
    readonly block: RegionBlock,
  ) {}
  get entry(): RegionEntry {
    return this.editor.regions.of(this.block)!;
  }
  get fields(): Record<string, unknown> {
    return this.entry.fields;
  }
  setField(key: string, value: unknown, options?: { commit?: boolean }): void {
    this.entry.setField(key, value, options);
  }
  get wordCount(): number {
    return this.entry.wordCount;
  }
  /** Rewrites the place's paragraph to hold `n` words. */
  set wordCount(n: number) {
    const text = this.block.children.find((b) => b.type === 'paragraph')!.textBehaviour as RichTextBehaviour;
    text.delete(0, text.length);
    text.insert(0, words(n));
    void this.editor.commit();
  }
  get children(): RegionEntry[] {
    return this.entry.children;
  }
}

export class RegionPlaces {
  readonly editor: Editor;
  /** The origin of every commit that has one, in order. */
  readonly commits: string[] = [];

  constructor() {
    this.editor = createEditor({
      preset: fullPreset.filter((e) => e.name !== 'region'),
      extensions: [regionsExtension({ types: RegionTypes.fromTemplate().forKelto })],
    });
    for (const n of this.editor.tree.roots()) this.editor.tree.delete(n.id);
    this.editor.doc.commit({ origin: 'kelto:silent:setup' });
    // The helper's own text edits are not what the goals' tests count.
    this.editor.doc.subscribe((e) => e.origin && this.commits.push(e.origin));
  }

  /** A chapter at the top level, or a scene inside `parent`, holding `n` words. */
  place(n: number, parent?: Place): Place {
    const region = this.editor.edits.insertPending('region', { regionType: parent ? 'scene' : 'chapter' }, parent?.block.id ?? null) as RegionBlock;
    (this.editor.edits.insertPending('paragraph', {}, region.id).textBehaviour as RichTextBehaviour).insert(0, words(n));
    void this.editor.commit();
    return new Place(this.editor, region);
  }
}
