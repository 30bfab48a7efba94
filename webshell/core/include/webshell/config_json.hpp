// Strict reading, and writing, of the definition format's records as JSON.
#pragma once

#include <nlohmann/json.hpp>

#include "webshell/config.hpp"

namespace webshell {

// Strict readers of the definition format: unknown keys and wrong types are errors
// whose text names the key.
Result<WindowConfig> window_config_from_json(const nlohmann::json& j);
Result<TrayIconConfig> tray_config_from_json(const nlohmann::json& j);

nlohmann::json to_json(const WindowConfig& w);
nlohmann::json to_json(const TrayIconConfig& t);
nlohmann::json to_json(const AppConfig& c);
nlohmann::json to_json(const PackageInfo& p);

}  // namespace webshell
