# Finds libjpeg-turbo's TurboJPEG library (Debian's libturbojpeg0-dev), which
# decodes the Motion-JPEG camera frames straight into the camera image. Sets
# TurboJPEG_FOUND, TurboJPEG_INCLUDE_DIRS, TurboJPEG_LIBRARIES and the imported
# target TurboJPEG::TurboJPEG, global so that every tree that links the capture
# module (tests, benchmarks, fuzz targets) sees it.

find_path(TurboJPEG_INCLUDE_DIR turbojpeg.h)
find_library(TurboJPEG_LIBRARY turbojpeg)

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(TurboJPEG
  REQUIRED_VARS TurboJPEG_LIBRARY TurboJPEG_INCLUDE_DIR)

if(TurboJPEG_FOUND AND NOT TARGET TurboJPEG::TurboJPEG)
  add_library(TurboJPEG::TurboJPEG UNKNOWN IMPORTED GLOBAL)
  set_target_properties(TurboJPEG::TurboJPEG PROPERTIES
    IMPORTED_LOCATION "${TurboJPEG_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${TurboJPEG_INCLUDE_DIR}")
endif()
set(TurboJPEG_INCLUDE_DIRS ${TurboJPEG_INCLUDE_DIR})
set(TurboJPEG_LIBRARIES ${TurboJPEG_LIBRARY})
mark_as_advanced(TurboJPEG_INCLUDE_DIR TurboJPEG_LIBRARY)
