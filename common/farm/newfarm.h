#pragma once
// The farms the farm dialog makes by itself.

#include <cstddef>

#include "common/farm/farm.h"
#include "common/farm/store.h"

namespace zep::farm {

// A farm added in the dialog: "New Farm" followed by existingFarms + 1, gateway
// http://127.0.0.1:80, everything else zero or empty.
TFarm NewFarm(size_t existingFarms);

// The farm stored when the dialog opens on an empty farm list: "Farm1" at
// http://127.0.0.1:80, user "Admin", method 0.
TFarm FirstFarm();

// When no farm is stored, saves FirstFarm() and makes it the auto farm with auto-login
// off. True when it did; false when farms exist or a file could not be written.
bool StoreFirstFarm(FarmStore& store);

}  // namespace zep::farm
