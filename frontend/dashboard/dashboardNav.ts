// The dashboard's current section, the moves between sections that pages ask for, and which
// dialog the Escape key closes first.
import { ALL_NEWS_FILTER, toSection, type DashboardSection } from './dashboardFormat';

export type GarageSection = 'items' | string;

export interface NavState {
  section: DashboardSection;
  newsFilter: string;
  garageSection: GarageSection;
}

export function initialNavState(): NavState {
  return { section: 'home', newsFilter: ALL_NEWS_FILTER, garageSection: 'items' };
}

export class DashboardNav {
  constructor(readonly state: NavState) {}

  go(section: unknown): void {
    this.state.section = toSection(section);
  }

  goHome(): void {
    this.state.section = 'home';
  }

  /** "ดูทั้งหมด": every badge again, then the news list. */
  openAllNews(): void {
    this.state.newsFilter = ALL_NEWS_FILTER;
    this.state.section = 'all-news';
  }

  openTopup(): void {
    this.state.section = 'topup';
  }

  openShop(): void {
    this.state.section = 'shop';
  }

  openMyDino(): void {
    this.state.section = 'my-dino';
  }

  openMap(): void {
    this.state.section = 'map';
  }

  openVoiceSettings(): void {
    this.state.section = 'voice';
  }

  /** The shop's "my items": the garage opened on its item inventory. */
  openItemInventory(): void {
    this.state.garageSection = 'items';
    this.state.section = 'garage';
  }
}

/** Dialogs in the order Escape closes them; the first open one goes. */
export const ESCAPE_ORDER = ['article', 'commands', 'joinGuide', 'branchWarning', 'perks'] as const;
export type DashboardDialog = (typeof ESCAPE_ORDER)[number];

export type EscapeAction = { close: DashboardDialog } | { back: 'home' } | null;

export function escapeAction(open: Partial<Record<DashboardDialog, boolean>>, section: DashboardSection): EscapeAction {
  const first = ESCAPE_ORDER.find((dialog) => open[dialog] === true);
  if (first) return { close: first };
  return section === 'all-news' ? { back: 'home' } : null;
}

/** Runs a refresh callback at most once at a time; the flag is cleared however it ends. */
export async function runExclusive(
  flag: { running: boolean },
  task: (() => Promise<unknown> | unknown) | undefined
): Promise<void> {
  if (flag.running || !task) return;
  flag.running = true;
  try {
    await task();
  } catch (error) {
    console.error('dashboard refresh:', error);
  } finally {
    flag.running = false;
  }
}
