#include "thomson/catalogue.h"

#include <string>

#include "volume/volume.h"

namespace kvr {

int16_t LoadCatalogue(State& s) {
  const Catalogue& cat = s.vol.ReadCatalogue();
  s.con.SetColors(7, 0);
  s.con.MoveTo(3, 11);
  s.con.Print(u8"Libre ");
  s.con.PrintNumber(2 * cat.FreeBlocks());
  s.con.Print(u8"Koctets");
  s.con.Print(std::string(43, ' '));
  return cat.LastIndex;
}

}  // namespace kvr
