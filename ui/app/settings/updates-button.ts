// What the Updates section's one button says and does, from the updater's state and
// the settings' own check.

import type { CheckStatus } from '../settings.svelte';
import type { UpdateState } from '../updater.svelte';
import type { Replaceable } from '../../lib/framework';
import { t } from '../../lib/i18n/lookup';

export function updatesButton(
  state: UpdateState,
  check: CheckStatus,
  version: string,
  replaceable: Replaceable = 'yes',
): { text: string; busy: boolean } {
  if (state === 'ready') return { text: t.settings.updates.ready(version), busy: false };
  // Found, and never downloaded here: the button opens the card that says who updates Velnor.
  if (state === 'available' && replaceable !== 'yes') return { text: t.settings.updates.available(version), busy: false };
  if (check === 'checking' || state === 'available' || state === 'downloading' || state === 'installing') {
    return { text: check === 'checking' ? t.settings.updates.checking : t.settings.updates.downloading, busy: true };
  }
  if (check === 'upToDate') return { text: t.settings.updates.upToDate, busy: false };
  if (check === 'failed') return { text: t.settings.updates.failed, busy: false };
  return { text: t.settings.updates.check, busy: false };
}

/** A press: an update the card shows closes the sheet and opens the card; otherwise a check. */
export function pressUpdates(app: {
  readonly settings: { close(): void; checkNow(): Promise<void> };
  readonly updater: { readonly shown: boolean; toggleCard(open?: boolean): void };
}): void {
  if (app.updater.shown) {
    app.settings.close();
    app.updater.toggleCard(true);
    return;
  }
  void app.settings.checkNow();
}
