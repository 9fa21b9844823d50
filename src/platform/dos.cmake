target_sources(kvr_platform PRIVATE dos.cpp)
