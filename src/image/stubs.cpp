#include "image/image.h"

namespace kvr {

void CompactDisk(State&) {}
void DecompactImage(State&) {}

}  // namespace kvr
