// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "follow/follow_store.h"
#include "shell/ui_text.h"

/// The name a follow is offered under: a search's words; for a listed link its site and the
/// channel, account or playlist it names ("PeerTube: blender", "YouTube: @blender").
std::string DefaultFollowName(const std::string& source, const std::string& words);

/// One follow's news as a notification names it; a search's name is quoted, a channel's not.
struct FollowNews {
    std::string name;
    std::size_t count = 0;
    bool quoted = true;
};
/// "3 new videos for 'kde', 1 for PeerTube: Blender": the follows with news, in order; empty
/// when none has any.
std::string FollowNewsText(const UiText& text, const std::vector<FollowNews>& news);

/// The line korvana --check-follows prints for a follow's check.
struct CheckLine;
std::string CheckLineText(const UiText& text, const CheckLine& line);

/// A follow's last check as the list of follows shows it: when (local time, "2027-01-04
/// 14:05") or not yet, and that the latest failed.
std::string FollowCheckedText(const UiText& text, const Follow& follow);
