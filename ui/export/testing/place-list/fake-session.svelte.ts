// The part of an export session the side panel reads, over a made-up book: `parts`
// parts of `perPart` chapters each, every chapter checked until a row is clicked.
import { placeState, togglePlace, type PlaceRow } from '../../places';

export class FakeSession {
  readonly places: PlaceRow[] = [];
  checked = $state<string[] | null>(null);
  net = false;
  spec = { layout: false };
  author = '';
  cuts = {};
  titlePage = false;

  constructor(parts: number, perPart: number) {
    for (let p = 0; p < parts; p++) {
      const part: PlaceRow = { id: `p${p}`, kind: 'part', n: '', name: `Part ${p + 1}`, words: 0, leaves: [] };
      this.places.push(part);
      for (let c = 0; c < perPart; c++) {
        const id = `c${p * perPart + c}`;
        part.leaves.push(id);
        this.places.push({ id, kind: 'place', n: String(c + 1), name: `Chapter ${p * perPart + c + 1}`, words: 400, leaves: [id] });
      }
    }
  }
  stateOf(row: PlaceRow) {
    return placeState(row, this.checked);
  }
  toggle(row: PlaceRow): void {
    this.checked = togglePlace(row, this.places, this.checked);
  }
  change(): void {}
  setCut(): void {}
}
