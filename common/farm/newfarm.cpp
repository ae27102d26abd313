/*
 * Builds the default farm records the farm dialog offers, and stores the first one when the farm
 * list is empty.
 */
#include "common/farm/newfarm.h"

#include <string>
#include <vector>

#include "common/farm/address.h"

namespace zep::farm {

namespace {

TFarm localGateway() {
    TFarm farm;
    farm.Farmprotocol = "http";
    farm.FarmHost = "127.0.0.1";
    farm.FarmPort = 80;
    return farm;
}

}  // namespace

TFarm NewFarm(size_t existingFarms) {
    TFarm farm = localGateway();
    // One existing farm gives "New Farm2".
    farm.FarmName = "New Farm" + std::to_string(existingFarms + 1);
    return farm;
}

TFarm FirstFarm() {
    TFarm farm = localGateway();
    farm.FarmName = "Farm1";
    farm.UserName = "Admin";
    farm.Auth_Type = AuthPassword;
    return farm;
}

bool StoreFirstFarm(FarmStore& store) {
    std::vector<std::string> list;
    std::string autoAddress;
    // A non-empty list means farms exist, and nothing is written then.
    if (store.readFarmList(list, autoAddress)) {
        return false;
    }
    const TFarm farm = FirstFarm();
    const bool saved = store.saveFarm(farm);
    // storeAutoFarm runs even when saveFarm failed; the result is true only when both writes
    // succeeded.
    return store.storeAutoFarm(FarmAddress(farm), false) && saved;
}

}  // namespace zep::farm
