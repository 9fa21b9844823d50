#include "pcfiles/pcfiles.h"

namespace kvr {

void SelectPcFile(State& s, std::string_view, int browse_flag) {
  if (browse_flag == 0) s.ChosenFileNumber = 0;
}

}  // namespace kvr
