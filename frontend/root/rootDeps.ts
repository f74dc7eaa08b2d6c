// The real outside world of the root page: the server client, the update bridge, the voice
// session and the shell bridge.
import * as account from '$frontend/account/accountApi';
import * as session from '$frontend/account/session';
import { pollSteamLogin, startSteamLogin } from '$frontend/account/signIn';
import { checkLauncherUpdate, getLauncherVersion, installLauncherUpdate } from '$frontend/updater/updateBridge';
import { voiceSession } from '$frontend/voice/voiceSession';
import { isInShell, openExternalUrl } from '$lib/bridge';
import { SERVER_HOST } from '$lib/settings';
import type { RootDeps } from './rootState';

// Needed only once a session exists: the module loads then, not with the sign-in screen.
const gameApi = () => import('$frontend/account/gameApi');

export function rootDeps(): RootDeps {
  return {
    getLauncherVersion,
    checkLauncherUpdate,
    installLauncherUpdate,
    loadToken: session.loadToken,
    saveToken: session.saveToken,
    loadCachedProfile: session.loadCachedProfile,
    loadCachedDiscordLink: session.loadCachedDiscordLink,
    loadCachedWallet: session.loadCachedWallet,
    loadCachedRanks: session.loadCachedRanks,
    loadCachedNews: session.loadCachedNews,
    steamIdFromToken: session.steamIdFromToken,
    clearSession: session.clearSession,
    startSteamLogin: () => startSteamLogin(),
    pollSteamLogin,
    fetchMe: (token) => account.fetchMe(token),
    fetchProfile: (token, avatar, steamId) => account.fetchProfile(token, avatar, steamId),
    fetchServerStatus: () => account.fetchServerStatus(),
    fetchNews: () => account.fetchNews(),
    fetchWallet: (token, refresh) => account.fetchWallet(token, refresh),
    fetchRanks: (token, refresh) => account.fetchRanks(token, refresh),
    fetchParty: (token, refresh) => account.fetchParty(token, refresh),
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
