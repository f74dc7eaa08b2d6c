// The real outside world of the root page: the server client, the update bridge, the voice
// session and the shell bridge.
import * as api from '$frontend/account/api';
import { checkLauncherUpdate, getLauncherVersion, installLauncherUpdate } from '$frontend/updater/updateBridge';
import { voiceSession } from '$frontend/voice/voiceSession';
import { isInShell, openExternalUrl } from '$lib/bridge';
import { SERVER_HOST } from '$lib/settings';
import type { RootDeps, UpdateCheck, UpdateProgress } from './rootState';

// Needed only once a session exists: the module loads then, not with the sign-in screen.
const gameApi = () => import('$frontend/account/gameApi');

export function rootDeps(): RootDeps {
  return {
    getLauncherVersion,
    checkLauncherUpdate: () => checkLauncherUpdate() as Promise<UpdateCheck | null>,
    installLauncherUpdate: (check, onProgress) =>
      installLauncherUpdate(check as never, (progress: unknown) => onProgress(progress as UpdateProgress)),
    loadToken: api.loadToken,
    saveToken: api.saveToken,
    loadCachedProfile: api.loadCachedProfile,
    loadCachedDiscordLink: api.loadCachedDiscordLink,
    loadCachedWallet: api.loadCachedWallet,
    loadCachedRanks: api.loadCachedRanks,
    loadCachedNews: api.loadCachedNews,
    steamIdFromToken: api.steamIdFromToken,
    clearSession: api.clearSession,
    startSteamLogin: () => api.startSteamLogin(),
    pollSteamLogin: api.pollSteamLogin,
    fetchMe: (token) => api.fetchMe(token),
    fetchProfile: (token, avatar, steamId) => api.fetchProfile(token, avatar, steamId),
    fetchServerStatus: () => api.fetchServerStatus(),
    fetchNews: () => api.fetchNews(),
    fetchWallet: (token, refresh) => api.fetchWallet(token, refresh),
    fetchRanks: (token, refresh) => api.fetchRanks(token, refresh),
    fetchParty: (token, refresh) => api.fetchParty(token, refresh),
    fetchDiscordStatus: async (token) => (await gameApi()).fetchDiscordStatus(token),
    unlinkDiscord: async (token) => (await gameApi()).unlinkDiscord(token),
    voice: voiceSession,
    isInShell,
    openExternalUrl,
    openWindow: (url, target, features) => void window.open(url, target, features),
    writeClipboard: (text) => navigator.clipboard.writeText(text),
    serverHost: SERVER_HOST
  };
}
