import '../styles/base.css';
import { askEarly, startListings, startTakes } from '../lib/core';
import { loadPart } from '../lib/parts';

const target = document.getElementById('app');
if (!target) throw new Error('the page has no #app element');
// The page's first script asked the library's listings and the takes of what was handed
// over before any code was read; the library model takes those answers (any it did not
// ask are asked now).
askEarly([...startListings, ...startTakes]);
// Not awaited: a failing start is an unhandled rejection, which the start-up guard
// collects and shows (a part that cannot be loaded tells the guard itself).
void loadPart('interface', () => import('../app/boot')).then(
  ({ boot }) => void boot(target),
  () => {},
);
