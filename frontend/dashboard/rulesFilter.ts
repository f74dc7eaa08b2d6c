// Which rules the rules page shows for a tab and a search text, and which panels stay folded.
import type { RuleCategory } from './rulesContent';

export const ALL_RULES_TAB = 'all';

/** The categories shown: a title match keeps the whole category, else only matching clauses. */
export function filterRules(categories: readonly RuleCategory[], tab: string, search: string): RuleCategory[] {
  const q = search.trim().toLowerCase();
  const shown: RuleCategory[] = [];
  for (const category of categories) {
    if (tab !== ALL_RULES_TAB && category.id !== tab) continue;
    if (q === '' || category.title.toLowerCase().includes(q)) {
      shown.push(category);
      continue;
    }
    const clauses = category.clauses.filter(
      (c) => c.code.toLowerCase().includes(q) || c.title.toLowerCase().includes(q) || c.bullets.some((b) => b.toLowerCase().includes(q))
    );
    if (clauses.length > 0) shown.push({ ...category, clauses });
  }
  return shown;
}

/** A search always shows its matches opened. */
export function isFolded(collapsed: Readonly<Record<string, boolean>>, id: string, search: string): boolean {
  return collapsed[id] === true && search.trim() === '';
}
