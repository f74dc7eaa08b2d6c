// Test page: the voice client, its gain stage and the fake room, bundled for Chromium.
import { MicGainProcessor, VoiceRoomClient } from '$frontend/voice/voiceRoomClient';
import { FakeRoom } from '$frontend/voice/testing/fakeRoom';

window.voiceLab = { MicGainProcessor, VoiceRoomClient, FakeRoom };
document.body.dataset.ready = 'true';
