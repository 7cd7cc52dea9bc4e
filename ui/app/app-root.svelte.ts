import { ErrorLog } from '../lib/error-log';
import { HeldKeys } from '../lib/held-keys';
import { I18n } from '../lib/i18n/i18n.svelte';
import { setCurrentI18n } from '../lib/i18n/current';
import { messageOf, report } from '../lib/report';
import { IdentityService } from '../structure/identity';
import { Features } from '../structure/features.svelte';
import { AppSettings } from './settings.svelte';
import { LibraryModel } from '../library/library.svelte';
import { UpdateService } from './updater.svelte';
import { FeedbackForm } from '../lib/feedback/feedback.svelte';
import { McpService } from '../assistant/service.svelte';
import { Imports } from '../import/imports.svelte';
import { bookScreen } from './screens.svelte';
import { CloseQuestion } from './close-question.svelte';
import { PageStopped } from './page-stopped.svelte';

/**
 * Creates and holds every model of the interface, each made with the root as
 * its only argument, and starts them in a fixed order. Constructors only set
 * up fields: no command, no storage, no subscription before `start()`.
 */
export class AppRoot {
  readonly errors: ErrorLog;
  readonly i18n: I18n;
  readonly identity: IdentityService;
  readonly settings: AppSettings;
  readonly features: Features;
  readonly library: LibraryModel;
  readonly updater: UpdateService;
  readonly feedback: FeedbackForm;
  readonly imports: Imports;
  readonly mcp: McpService;
  readonly pageStopped: PageStopped;
  /** Keys held while the screen changes; the window tells it each new screen. */
  readonly heldKeys = new HeldKeys();
  /** Asked before the window closes on text that no file holds. */
  readonly closeQuestion = new CloseQuestion();

  constructor() {
    this.errors = new ErrorLog(this);
    this.i18n = new I18n(this);
    this.identity = new IdentityService(this);
    this.settings = new AppSettings(this);
    this.library = new LibraryModel(this);
    this.imports = new Imports(this);
    this.updater = new UpdateService(this);
    this.feedback = new FeedbackForm(this);
    this.mcp = new McpService(this);
    this.features = new Features(this);
    this.pageStopped = new PageStopped(this);
  }

  /** Loads the code of the screen in which a book or a review shows (the models open them with it). */
  loadBookScreen(): Promise<unknown> {
    return bookScreen.load();
  }

  /** The open book's words and places, for the technical lines of a problem report. */
  openBookFigures(): { words: number; places: number } | null {
    const editor = this.library.open?.editor;
    if (!editor) return null;
    const regions = (editor as { regions?: { list?: readonly unknown[] } }).regions;
    return { words: editor.wordCount, places: regions?.list?.length ?? 0 };
  }

  /**
   * Starts the models in order, each awaited before the next; the first
   * failure ends the start and is the promise's rejection.
   */
  async start(): Promise<void> {
    this.errors.install();
    // First of the page's key listeners: a key held from the screen before never reaches the next.
    if (typeof window !== 'undefined' && typeof window.addEventListener === 'function') this.heldKeys.start(window);
    setCurrentI18n(this.i18n);
    this.settings.start();
    this.features.start();
    // A language other than English loads its texts beside the listings: the first
    // paint is in the writer's language.
    const texts = this.i18n.ready();
    await this.library.load();
    await texts;
    await this.library.follow();
    // A page loaded again after its process ended opens the writer's book again; like the
    // updater's reopening, it does not hold the mount.
    this.pageStopped.start().catch((e) => report('library', `the book did not open again: ${messageOf(e)}`));
    // The updater catches its own failures; its first check reaches the
    // network, so it is started, not awaited, and never holds the mount.
    const failed = (e: unknown) => report('update', `the updater did not start: ${messageOf(e)}`);
    try {
      Promise.resolve(this.updater.start()).catch(failed);
    } catch (e) {
      failed(e);
    }
    // The assistant connection is optional: a server that cannot start leaves
    // it stopped and the views still mount.
    try {
      await this.mcp.start();
    } catch (e) {
      report('mcp', `the assistant connection did not start: ${messageOf(e)}`);
    }
  }
}
