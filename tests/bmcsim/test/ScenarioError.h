// What loading a scenario text on top of the default controller says: the error, "" when accepted.
#pragma once

#include <stdexcept>
#include <string>

#include "Scenario.h"

namespace bmcsim {

inline std::string scenarioError(const std::string& text) {
  Scenario s = defaultScenario();
  try {
    loadScenarioText(text, s);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

}  // namespace bmcsim
