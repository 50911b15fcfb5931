# cmake -DSRC=dir -DDST=dir -DSONOLITH_VERSION=v -P CopyHelp.cmake
# Copies the help pages with the version filled in; a page whose result is
# unchanged keeps its time stamp.
file(GLOB pages RELATIVE ${SRC} ${SRC}/*)
foreach(page IN LISTS pages)
  configure_file(${SRC}/${page} ${DST}/${page} @ONLY)
endforeach()
