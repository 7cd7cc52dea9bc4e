import '../styles/base.css';
import { askEarly, startListings, startTakes } from '../lib/core';
import { boot } from '../app/boot';

const target = document.getElementById('app');
if (!target) throw new Error('the page has no #app element');
// The page's first script asked the library's listings and the takes of what was handed
// over before any code was read; the library model takes those answers (any it did not
// ask are asked now).
askEarly([...startListings, ...startTakes]);
// The interface's code is of this module's graph, not a part imported after it: it is
// read with the page, before the page's load event, where an import waited until after
// that event (about 10 ms later). A failing start is an unhandled rejection, which the
// start-up guard collects and shows; so is code that cannot be loaded (the script's error).
void boot(target);
