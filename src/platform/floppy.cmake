target_sources(kvr_platform PRIVATE floppy.cpp floppy_image.cpp)
