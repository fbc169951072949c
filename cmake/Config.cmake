# Compiled-in configuration. The release values are the defaults; the test build overrides them.
set(TOLVARO_HOSTED_APP_URL "https://app.tolvaro.com" CACHE STRING
    "Origin of the hosted web application (no trailing /)")
set(TOLVARO_UPDATE_MANIFEST_URL "https://updates.tolvaro.com/downloads/desktop/latest.json" CACHE STRING
    "The update service's endpoint")
set(TOLVARO_UPDATE_PUBKEY_FILE "${PROJECT_SOURCE_DIR}/manifest/keys/release.pub" CACHE FILEPATH
    "minisign public key file that verifies updates")
set(TOLVARO_IDENTIFIER "com.tolvaro.desktop" CACHE STRING "Application identifier (reverse domain)")
# The kind of package the release is shipped as; the update check looks for its platform entry
# under "linux-x86_64-<kind>" first. Empty for a build that is not packaged.
set(TOLVARO_BUNDLE_TYPE "appimage" CACHE STRING "Package kind recorded in the program: appimage, deb, rpm or empty")
if(NOT TOLVARO_BUNDLE_TYPE MATCHES "^(appimage|deb|rpm|)$")
  message(FATAL_ERROR "TOLVARO_BUNDLE_TYPE must be appimage, deb, rpm or empty, not '${TOLVARO_BUNDLE_TYPE}'")
endif()
# The web inspector in windows whose definition leaves `devtools` unset: off in a release, on in
# the test build.
option(TOLVARO_DEVTOOLS "Let windows that leave devtools unset open the web inspector" OFF)
