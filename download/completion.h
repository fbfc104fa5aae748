// SPDX-License-Identifier: MIT
#pragma once

#include <string>

class UiText;

/// The failure report's text: "Possible reasons:" and the five reasons, each followed by
/// LF CR, the first by two.
std::string BuildFailureAdvice(const UiText& text);
