# Copies the daemon stand-in and its companion placeholders (built by `make daemon` into
# <repo>/build/standins/) into the host's resource folder, where the installation commands find
# the copy shipped with the app. Files that are missing are left out: the app then has no copy.
#   cmake -DFROM=<dir> -DTO=<dir> -P ShipResources.cmake
file(MAKE_DIRECTORY "${TO}")
foreach(name quillbeck-daemon cloudflared rg package.json)
  if(EXISTS "${FROM}/${name}")
    file(COPY "${FROM}/${name}" DESTINATION "${TO}" USE_SOURCE_PERMISSIONS)
  endif()
endforeach()
