// The player's live dinosaur as the skin, shop and garage answers carry it.
import { objectOrNull } from './guards';
import type { MutationSlots } from './gameApi';

export interface LiveDino {
  online: boolean;
  hasDino: boolean;
  readyForSpawn?: boolean;
  species: string | null;
  speciesTh?: string | null;
  female?: boolean | null;
  growth?: number | null;
  growthPct: number | null;
  isPrime?: boolean;
  healthPct?: number | null;
  mutationSlots?: MutationSlots | null;
  [key: string]: unknown;
}

export function liveDinoFrom(value: unknown, defaults: LiveDino): LiveDino {
  const v = objectOrNull(value);
  return v ? ({ ...defaults, ...v } as LiveDino) : { ...defaults };
}
