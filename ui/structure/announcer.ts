// A small queue of announcements shown one at a time, each after its delay.

export interface Announcement {
  kind: string;
  action: (() => unknown) | null;
  duration: number;
  delay: number;
}

export type AnnouncementRequest = Pick<Announcement, 'kind'> & Partial<Omit<Announcement, 'kind'>>;

export const announcementDurationMs = 8_000;
export const announcementDelayMs = 900;

export class Announcer {
  current: Announcement | null = null;
  queue: Announcement[] = [];
  private readonly timers = new Set<ReturnType<typeof setTimeout>>();
  private readonly onChange: (current: Announcement | null) => void;

  constructor(onChange: (current: Announcement | null) => void) {
    this.onChange = onChange;
  }

  announce(request: AnnouncementRequest): void {
    const announcement: Announcement = {
      action: null,
      duration: announcementDurationMs,
      delay: announcementDelayMs,
      ...request,
    };
    const timer = setTimeout(() => {
      this.timers.delete(timer);
      this.queue.push(announcement);
      this.showNext();
    }, announcement.delay);
    this.timers.add(timer);
  }

  private showNext(): void {
    if (this.current) return;
    this.current = this.queue.shift() ?? null;
    this.onChange(this.current);
  }

  /** The view calls this when an announcement's time is over or it was acted upon. */
  done(): void {
    this.current = null;
    this.onChange(null);
    this.showNext();
  }

  stop(): void {
    for (const timer of this.timers) clearTimeout(timer);
    this.timers.clear();
    this.queue = [];
    if (this.current) {
      this.current = null;
      this.onChange(null);
    }
  }
}
