// Copyright Tolvaro. The options record of the page command "notify".
#pragma once

#include <string_view>

#include "platform/base/args.h"
#include "platform/notification/notifier.h"

namespace platform::notification {

// Reads the call's "options" object: "title" (a string, required), "body", "icon" and "sound"
// (strings or null, optional); other members are ignored. Errors are the channel's argument
// texts ("invalid args `options` for command `notify`: ...").
Result<Request> read_notify_options(std::string_view command, const args::Payload& payload);

}  // namespace platform::notification
