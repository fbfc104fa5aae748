// SPDX-License-Identifier: MIT
#include "download/completion.h"

#include "shell/ui_text.h"

std::string BuildFailureAdvice(const UiText& text)
{
    constexpr const char* kBreak = "\n\r";
    std::string advice = text[Text::PossibleReasons] + kBreak + kBreak;
    for (const Text reason : {Text::ReasonNoLongerExists, Text::ReasonAgeConfirmation,
                              Text::ReasonAccountInvalid, Text::ReasonConnectionCut,
                              Text::ReasonSystemChanged}) {
        advice += text[reason] + kBreak;
    }
    return advice;
}
