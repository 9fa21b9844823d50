#include "transcode/transcode.h"

namespace kvr {

void TranscodeBasicFile(State&) {}

}  // namespace kvr
