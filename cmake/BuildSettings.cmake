# Turns config/settings.json into a generated C++ header and makes the dev signing keys.
#
# Keys are generated into the build folder once (never committed); only their public halves are
# compiled into the host. The stand-ins sign with the secret halves found in the same folder.

set(QB_KEYS_DIR "${CMAKE_BINARY_DIR}/keys")
file(MAKE_DIRECTORY "${QB_KEYS_DIR}")

function(qb_make_minisign_key name)
  set(pub "${QB_KEYS_DIR}/${name}.pub")
  set(sec "${QB_KEYS_DIR}/${name}.key")
  if(NOT EXISTS "${pub}" OR NOT EXISTS "${sec}")
    execute_process(COMMAND "${MINISIGN}" -G -f -W -p "${pub}" -s "${sec}"
                    RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "minisign could not generate the ${name} key pair")
    endif()
    file(CHMOD "${sec}" PERMISSIONS OWNER_READ OWNER_WRITE)
  endif()
endfunction()

qb_make_minisign_key(daemon-publisher)
qb_make_minisign_key(updater)

# The daemon publisher's key is embedded as its key line (the second line of the .pub file);
# the updater's as the Base64 of the whole public-key file, the form the updater settings take.
file(STRINGS "${QB_KEYS_DIR}/daemon-publisher.pub" _daemon_pub_lines)
list(GET _daemon_pub_lines 1 QB_DAEMON_PUBLIC_KEY)
execute_process(COMMAND base64 -w0 "${QB_KEYS_DIR}/updater.pub"
                OUTPUT_VARIABLE QB_UPDATER_PUBKEY OUTPUT_STRIP_TRAILING_WHITESPACE)

macro(qb_setting var)
  string(JSON ${var} GET "${QB_SETTINGS_JSON}" ${ARGN})
endmacro()

qb_setting(QB_PRODUCT_NAME productName)
qb_setting(QB_IDENTIFIER identifier)
qb_setting(QB_PACKAGE_NAME packageName)
qb_setting(QB_APP_SCHEME appScheme)
qb_setting(QB_APP_HOST appHost)
qb_setting(QB_DEEP_LINK_SCHEME deepLinkScheme)
qb_setting(QB_CLOUD_BASE_URL cloudBaseUrl)
qb_setting(QB_LANDING_URL landingUrl)
qb_setting(QB_UPDATE_SERVER_URL updateServerUrl)
qb_setting(QB_CRASH_REPORT_DSN crashReportDsn)
qb_setting(QB_CLAUDE_INSTALL_SCRIPT_URL claudeInstallScriptUrl)
qb_setting(QB_GIT_SSH_HOST_GITHUB gitSshHosts 0)
qb_setting(QB_GIT_SSH_HOST_GITLAB gitSshHosts 1)
qb_setting(QB_DAEMON_PORT ports daemon)
qb_setting(QB_TEST_HOOKS testHooks)
if(QB_TEST_HOOKS)
  set(QB_TEST_HOOKS_CXX true)
else()
  set(QB_TEST_HOOKS_CXX false)
endif()

set(QB_GENERATED_INCLUDE_DIR "${CMAKE_BINARY_DIR}/generated/include")
configure_file("${CMAKE_CURRENT_LIST_DIR}/build_settings.hpp.in"
               "${QB_GENERATED_INCLUDE_DIR}/quillbeck/build_settings.hpp" @ONLY)

# The version, alone in its source: an executable that compiles its own build_version.cpp (the test
# release) takes its definition from there, and the archive member of this one stays unused.
set(QB_BUILD_VERSION_CPP "${CMAKE_BINARY_DIR}/generated/build_version.cpp")
configure_file("${CMAKE_CURRENT_LIST_DIR}/build_version.cpp.in" "${QB_BUILD_VERSION_CPP}" @ONLY)
add_library(qb_build_version STATIC "${QB_BUILD_VERSION_CPP}")
target_include_directories(qb_build_version PRIVATE "${QB_GENERATED_INCLUDE_DIR}")

add_library(qb_build_settings INTERFACE)
add_library(quillbeck::build_settings ALIAS qb_build_settings)
target_include_directories(qb_build_settings INTERFACE "${QB_GENERATED_INCLUDE_DIR}")
target_link_libraries(qb_build_settings INTERFACE qb_build_version)
