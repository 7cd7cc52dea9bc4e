import '../styles/base.css';
import { askEarly, startListings, startTakes } from '../lib/core';
import { loadPart } from '../lib/parts';

const target = document.getElementById('app');
if (!target) throw new Error('the page has no #app element');
// The library's listings and the takes of what was handed over are asked before the rest
// of the interface is read: the core answers while the page compiles its code, and the
// library model takes the answers.
askEarly([...startListings, ...startTakes]);
// Not awaited: a failing start is an unhandled rejection, which the start-up guard
// collects and shows (a part that cannot be loaded tells the guard itself).
void loadPart('interface', () => import('../app/boot')).then(
  ({ boot }) => void boot(target),
  () => {},
);
