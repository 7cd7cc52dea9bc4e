import { LoroDoc } from 'loro-crdt';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { getAppData } from '../structure/app-data';
import { installStorage, type MemoryStorage } from '../structure/testing/memory-storage';
import { Typography, effectiveSpacing, lastChoiceKey, normalizeTypography, readLastTypography, typographyDefaults } from './typography.svelte';

let storage: MemoryStorage;
let uninstall: () => void;
beforeEach(() => ({ storage, uninstall } = installStorage()));
afterEach(() => uninstall());

describe('typography', () => {
  it.each([
    [{ ...typographyDefaults }, { font: 'Literata, Georgia, serif', fontSize: '17.00px', leading: '1.700', columnWidth: 640, paragraphs: 'english', spacing: '0em' }],
    [{ ...typographyDefaults, face: 'sans' }, { fontSize: '15.66px', leading: '1.700' }],
    [{ ...typographyDefaults, size: 'large' }, { fontSize: '19.04px' }],
    [{ ...typographyDefaults, face: 'mono', size: 'small' }, { fontSize: '13.29px', leading: '1.751' }],
    [{ ...typographyDefaults, face: 'machine', width: 'wide' }, { leading: '1.734', columnWidth: 760 }],
    [{ ...typographyDefaults, paragraphs: 'block', spacing: 'tight' }, { spacing: '0.45em' }],
    [{ ...typographyDefaults, spacing: 'airy' }, { spacing: '0.9em' }],
    [{ ...typographyDefaults, face: 'nope', spacing: 'nope' }, { font: 'Literata, Georgia, serif', spacing: '0.45em' }],
  ])('style of %j', (values, want) => {
    expect(Typography.style(values)).toMatchObject(want);
  });

  it('normalises key by key and shows normal spacing for tight block paragraphs', () => {
    expect(normalizeTypography({ face: 'comic', size: 'large', extra: 1 })).toEqual({ ...typographyDefaults, size: 'large' });
    expect(normalizeTypography('serif')).toEqual(typographyDefaults);
    expect(effectiveSpacing({ paragraphs: 'block', spacing: 'tight' })).toBe('normal');
    expect(effectiveSpacing({ paragraphs: 'english', spacing: 'tight' })).toBe('tight');
  });

  it('stores a change in the book silently and as the last choice; reads nothing it cannot', () => {
    const doc = new LoroDoc();
    const origins: (string | undefined)[] = [];
    doc.subscribe((e) => origins.push(e.origin));
    expect(Typography.read(doc)).toBeNull();
    const look = new Typography();
    look.change({ paragraphs: 'block' }, doc);
    expect(getAppData(doc, 'typography')).toEqual({ ...typographyDefaults, paragraphs: 'block' });
    expect(origins).toEqual(['kelto:silent:typography']);
    expect(readLastTypography()).toEqual({ ...typographyDefaults, paragraphs: 'block' });
    expect(Typography.fromLastChoice().paragraphs).toBe('block');
    storage.setItem(lastChoiceKey, '{bad');
    expect(readLastTypography()).toEqual(typographyDefaults);
    storage.failing = true;
    expect(readLastTypography()).toEqual(typographyDefaults);
    look.change({ face: 'slab' }, doc);
    expect(Typography.read(doc)?.face).toBe('slab');
  });
});
