# Deployment settings: build settings with documented defaults (see README.md), never literals
# scattered in code. The defaults point at the local stand-in community server.
set(ZORAVIN_SERVER_BASE_URL "http://127.0.0.1:8081" CACHE STRING "Community server origin (https in releases)")
set(ZORAVIN_UPDATE_HOST "127.0.0.1" CACHE STRING "Host name of the update endpoint (always https, port 443)")
# The one switch for test-only trust and control: the updater's extra CA and swap pauses,
# `--automation` and its test commands. Off in every ordinary and release build.
option(ZORAVIN_TEST_BUILD "Test build: trusts <build>/test-ca, swap pauses, --automation and test commands" OFF)
set(ZORAVIN_TEST_CA_FILE "" CACHE STRING "Test builds only: extra trusted CA bundle for the update host")
set(ZORAVIN_SKIN_CODE_CIPHER_KEY "zoravin.skin-code.v1.cipher" CACHE STRING "Key text of the skin-code keystream")
set(ZORAVIN_SKIN_CODE_MAC_KEY "zoravin.skin-code.v1.mac" CACHE STRING "Key text of the skin-code signature")
# Hosts the security policy admits besides the community server (defaults mirror
# app_context/security-policy.json).
set(ZORAVIN_WEB_HOST "zoravin.example" CACHE STRING "The front end's web host (https)")
set(ZORAVIN_VOICE_HOST "voice.zoravin.example" CACHE STRING "The voice server's host (wss and https)")
set(ZORAVIN_VOICE_PROVIDER_HOST "zoravin.livekit.cloud" CACHE STRING "The voice service's host at its provider (wss and https)")

include(${CMAKE_CURRENT_LIST_DIR}/ReleaseChecks.cmake)

configure_file(${CMAKE_SOURCE_DIR}/cmake/build_settings.h.in ${CMAKE_BINARY_DIR}/generated/build_settings.h @ONLY)
include_directories(${CMAKE_BINARY_DIR}/generated)
