// The editor's block objects by id, made on first use from the nodes it mirrors.
import type { EditorBlock } from './block';
import { ObservableMap } from '../reactive';

/**
 * The editor's made block objects by id. `get` makes the block of a node the editor
 * mirrors when it does not exist yet (every caller finds every block), `peek` does not;
 * `has` answers for made and mirrored nodes alike.
 */
export class BlockMap extends ObservableMap<string, EditorBlock> {
  readonly #make: (id: string) => EditorBlock | undefined;
  readonly #mirrored: (id: string) => boolean;
  constructor(make: (id: string) => EditorBlock | undefined, mirrored: (id: string) => boolean) {
    super();
    this.#make = make;
    this.#mirrored = mirrored;
  }
  override get(id: string): EditorBlock | undefined {
    return super.get(id) ?? this.#make(id);
  }
  peek(id: string): EditorBlock | undefined {
    return super.get(id);
  }
  override has(id: string): boolean {
    return super.has(id) || this.#mirrored(id);
  }
}
