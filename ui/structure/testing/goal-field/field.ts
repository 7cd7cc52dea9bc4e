// A page with the goal number field alone, typed into by its engine test.
import { flushSync, mount } from 'svelte';
import GoalField from '../../goals/GoalField.svelte';

mount(GoalField, { target: document.getElementById('host')!, props: { text: '', example: '50 000', label: 'Goal', unit: 'words' } });
flushSync();
document.body.dataset.ready = 'true';
