# Writes a version source from a settings file: cmake -DSETTINGS=<json> -DIN=<template> -DOUT=<cpp>
# -P BuildVersion.cmake.
file(READ "${SETTINGS}" _json)
string(JSON QB_APP_VERSION GET "${_json}" appVersion)
configure_file("${IN}" "${OUT}" @ONLY)
