// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <vector>

/// What "korvana --help" and "korvana --version" print. Each is answered only as the one and
/// only parameter; any other single parameter is ignored, as before.
std::optional<std::string> InformationRequest(const std::vector<std::string>& parameters);
