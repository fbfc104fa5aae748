// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

#include "shell/ui_text.h"

/// One entry of the source drop-down: what it says and the source it stands for.
struct SourceChoice {
    std::string label;
    std::string source;
};

/// The sources the main window offers. A current source that is none of them (an address of
/// the user's own, from the settings or KORVANA_SOURCE) comes last, so it can be chosen again.
std::vector<SourceChoice> SourceChoices(const std::string& current, Language language);

/// What a source is called where the user reads it: its label in the drop-down, else one
/// made from its address.
std::string SourceLabel(const std::string& source, Language language);

/// The position of source among the choices, or 0 (the first) when it is not there.
int ChoiceIndex(const std::vector<SourceChoice>& choices, const std::string& source);
