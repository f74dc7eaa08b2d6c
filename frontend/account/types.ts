// The shapes of the community server's answers that more than one module reads. They describe
// checked values: the modules that read an answer type-check its fields before giving it out.

export type Json = Record<string, unknown>;

/** "{SteamID64}.{opaque}", sent as a bearer credential. */
export type SessionToken = string;

export type ApiFailure = { ok: false; error: string; code?: string; unauthorized?: boolean };

export type ApiResult<T> = { ok: true; data: T } | ApiFailure;

export interface ServerStatus {
  name?: string;
  players?: number;
  max?: number;
  map?: string;
  degraded?: boolean;
  [key: string]: unknown;
}

export interface LiveMe {
  name?: string;
  x?: number;
  y?: number;
  z?: number;
  yaw?: number;
  species?: string;
  growth?: number;
  hp?: number;
  stamina?: number;
  hunger?: number;
  thirst?: number;
  [key: string]: unknown;
}

export interface MeResponse {
  steam: string;
  online: boolean;
  me?: LiveMe;
  server: ServerStatus;
}

export type MeStatus =
  | { ok: true; steam: string; online: boolean; inGameName: string | null; server: ServerStatus }
  | { ok: false; reason: 'unauthorized' | 'unreachable' };

export interface LoginChallenge {
  state: string;
  url: string;
}

export interface LoginResult {
  token: SessionToken;
  steam: string;
}

export interface SteamProfile {
  id: string;
  name: string;
  avatar: string;
}

export interface Wallet {
  steamId: string;
  balance: number;
  lastDailyAt: string | null;
  lastClaimAt: string | null;
  transactions: unknown[];
}

export interface RankGrant {
  kind?: string;
  id?: string;
  name?: string;
  color?: string;
  source?: 'role' | 'purchased' | 'free' | string;
  expiresAt?: string | null;
  [key: string]: unknown;
}

export interface RankShopOffer {
  id?: string;
  name?: string;
  color?: string;
  price?: number;
  days?: number;
  isPermanent?: boolean;
  owned?: boolean;
  ownedQty?: number;
  expiresAt?: string | null;
  [key: string]: unknown;
}

export interface PlayerRanks {
  steamId: string;
  rolesChecked: boolean;
  hasRank: boolean;
  primaryRank: RankGrant | null;
  ranks: unknown[];
  passes: RankGrant[];
  shopOffers: RankShopOffer[];
}

export interface DiscordLink {
  linked: boolean;
  steamId: string;
  discordId: string | null;
  discordUsername: string | null;
  linkedAt: string | null;
  oauthConfigured?: boolean;
  [key: string]: unknown;
}

export interface NewsItem {
  id?: string;
  badge?: string;
  title: string;
  summary?: string;
  content?: string;
  image?: string;
  imageUrl?: string;
  linkUrl?: string;
  publishedAt?: string;
  [key: string]: unknown;
}

export interface MapPosition {
  x: number;
  y: number;
  z: number;
  yaw: number | null;
}

export interface PartyDino {
  species: string;
  female: boolean | null;
  growthPct: number | null;
  health: number | null;
  maxHealth: number | null;
  healthPct: number | null;
}

export interface PartyMe {
  online: boolean;
  hasPosition: boolean;
  hasYaw: boolean;
  dino: PartyDino | null;
  mapPosition?: MapPosition | null;
  inGroup?: boolean;
  groupRole?: string;
  showDiscord?: boolean;
  discordUsername?: string | null;
  [key: string]: unknown;
}

export interface PartyFriend {
  steamId?: string;
  name?: string;
  avatar?: string;
  discordUsername?: string | null;
  status?: string;
  since?: string;
  online?: boolean;
  lastSeenAt?: string | null;
  groupRole?: string;
  dino?: PartyDino | null;
  navigation?: Json | null;
  mapPosition?: MapPosition | null;
  [key: string]: unknown;
}

export interface PartyData {
  steamId: string;
  me: PartyMe;
  onlineCount: number;
  totalFriends: number;
  friends: PartyFriend[];
  pending: unknown[];
  updatedAt: number;
  /** The server's own group flag; overrides me.inGroup when given. */
  inGroup?: boolean;
}
