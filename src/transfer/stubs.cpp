#include "transfer/transfer.h"

namespace kvr {

void PickFiles(State&) {}
void CopyPcFile(State&, const std::string&) {}

}  // namespace kvr
