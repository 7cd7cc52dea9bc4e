// The levels of a book's region types live with the regions extension, where the
// plan's outline operations read them too.
export * from '../../editor/regions/levels';
