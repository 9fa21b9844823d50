target_sources(kvr_platform PRIVATE dos.cpp dos_names.cpp)
