import '../styles/base.css';
import { boot } from '../app/boot';

const target = document.getElementById('app');
if (!target) throw new Error('the page has no #app element');
// Not awaited here: a failing start is an unhandled rejection, which the
// start-up guard collects and shows.
void boot(target);
