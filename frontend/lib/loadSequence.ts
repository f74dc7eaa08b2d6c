// Numbers a page's loads: only the newest load's answer applies, and an action that changed
// the account (a purchase, a redemption) drops every load that started before its answer came,
// so a slow load can never put back an older balance, stock or history.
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
}
