#pragma once
// TFarmConnction: the agent's current farm. Creating it clears the whole record; the
// farm is signed out (LoginState 0) at both ends of its life.
//
// Belongs to the agent's user-interface thread.

#include "common/farm/farm.h"

namespace zep::farm {

class TFarmConnction {
  public:
    TFarmConnction() { Farm.LoginState = 0; }
    ~TFarmConnction() { Farm.LoginState = 0; }
    TFarmConnction(const TFarmConnction&) = delete;
    TFarmConnction& operator=(const TFarmConnction&) = delete;

    TFarm Farm;
};

}  // namespace zep::farm
