// Copyright Tolvaro. The page script that sends link clicks to the opener instead of the web view.
#pragma once

#include <string>
#include <string_view>

namespace platform::opener {

// A script for the top frame: a click on a link that the page has not handled itself, with the
// primary button and without Alt or Meta, whose link targets "_blank" or is made with Ctrl or
// Shift held, and whose address is http, https, mailto or tel, is handed to the command
// "plugin:opener|open_url" through window[<page_global_name>].core.invoke instead of being
// followed.
std::string link_click_script(std::string_view page_global_name);

}  // namespace platform::opener
