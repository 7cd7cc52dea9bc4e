// The region types bound to a book's editor are kept with the structure, whose outline
// operations ask them too.
export { bindRegionTypes, boundRegionTypes, hasOptionalTitle } from '../structure/bound-types';
