// The scenario key "sdr": the SDR repository's info fields and changes to the sensor list.
#pragma once

#include <nlohmann/json_fwd.hpp>

namespace bmcsim {

struct Scenario;

void readSensorScenario(const nlohmann::json& object, Scenario& scenario);

}  // namespace bmcsim
