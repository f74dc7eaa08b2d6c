// Numbers a page's loads: only the newest load's answer applies, and an action that changed
// the account (a purchase, a redemption) drops every load that started before its answer came,
// so a slow load can never put back an older balance, stock or history.
import type { ApiResult } from '$frontend/account/types';

/** The flags a page shows for its loads. */
export interface LoadFlags {
  refreshing: boolean;
  loadError: string;
}

/** One load of a page's data, as `LoadSequence.load` runs it. */
export interface PageLoad<T> {
  /** A load the user asked for: shows as refreshing until the newest load ends. */
  force: boolean;
  fetch(): Promise<ApiResult<T>>;
  /** Takes the data of an answer that still applies. */
  apply(data: T): void;
  /** Runs when the load ends, however it ends; `newest` tells whether no later load started. */
  ended?(newest: boolean): void;
}

export class LoadSequence {
  private started = 0;
  private dropUpTo = 0;
  private active = 0;

  /** A new load starts; keep its number for its answer. */
  begin(): number {
    this.active++;
    return ++this.started;
  }

  /** Whether the answer of load n may still be applied. */
  applies(n: number): boolean {
    return n === this.started && n > this.dropUpTo;
  }

  /** Load n has ended; true when it was the newest one (its end ends the page's busy flags). */
  end(n: number): boolean {
    this.active = Math.max(0, this.active - 1);
    return n === this.started;
  }

  /** Whether any load is still waiting for its answer. */
  get running(): boolean {
    return this.active > 0;
  }

  /** An action's answer arrived: loads started before now no longer apply. */
  supersede(): void {
    this.dropUpTo = this.started;
  }

  /**
   * Runs one numbered load: clears the page's load error, applies the answer only while it still
   * applies, shows a refusal as the load error, and ends `refreshing` with the newest load.
   */
  async load<T>(page: LoadFlags, run: PageLoad<T>): Promise<void> {
    const n = this.begin();
    if (run.force) page.refreshing = true;
    page.loadError = '';
    try {
      const answer = await run.fetch();
      if (!this.applies(n)) return;
      if (answer.ok) run.apply(answer.data);
      else page.loadError = answer.error;
    } finally {
      const newest = this.end(n);
      if (newest) page.refreshing = false;
      run.ended?.(newest);
    }
  }
}
