// A page with the author name field, driven by its engine test through `window.velnorField`.
import { flushSync, mount } from 'svelte';
import FieldHost from './FieldHost.svelte';

const host = mount(FieldHost, { target: document.getElementById('host')! });
flushSync();
(window as unknown as { velnorField: typeof host }).velnorField = host;
// What reaches the window from the field's keys: Enter and Escape must stop inside it.
(window as unknown as { windowKeys: string[] }).windowKeys = [];
window.addEventListener('keydown', (e) => (window as unknown as { windowKeys: string[] }).windowKeys.push(e.key));
document.body.dataset.ready = 'true';
