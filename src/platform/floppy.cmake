target_sources(kvr_platform PRIVATE
  floppy.cpp
  disk_changer.cpp
  floppy_image.cpp
  memory_medium.cpp
  file_medium.cpp
  fd_medium.cpp
  sap_medium.cpp
  image_formats.cpp
)
