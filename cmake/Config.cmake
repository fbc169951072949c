# Compiled-in configuration. The release values are the defaults; the test build overrides them.
set(TOLVARO_HOSTED_APP_URL "https://app.tolvaro.com" CACHE STRING
    "Origin of the hosted web application (no trailing /)")
set(TOLVARO_UPDATE_MANIFEST_URL "https://updates.tolvaro.com/downloads/desktop/latest.json" CACHE STRING
    "The update service's endpoint")
set(TOLVARO_UPDATE_PUBKEY_FILE "${PROJECT_SOURCE_DIR}/manifest/keys/release.pub" CACHE FILEPATH
    "minisign public key file that verifies updates")
set(TOLVARO_IDENTIFIER "com.tolvaro.desktop" CACHE STRING "Application identifier (reverse domain)")
