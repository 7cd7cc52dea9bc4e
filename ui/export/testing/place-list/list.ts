// A page with the export dialog's side panel over a book of 2,400 chapters, driven by
// its engine test through `window.velnorList`.
import { flushSync, mount } from 'svelte';
import { FakeSession } from './fake-session.svelte';
import ListHost from './ListHost.svelte';

const session = new FakeSession(240, 10);
mount(ListHost, { target: document.getElementById('host')!, props: { session } });
flushSync();
(window as unknown as { velnorList: FakeSession }).velnorList = session;
document.body.dataset.ready = 'true';
