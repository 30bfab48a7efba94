// Downloads from web content: into the user's download folder only, under a safe name, after the user agreed.
#pragma once

#include <webkit2/webkit2.h>

#include "webkit_engine.hpp"

namespace webshell::gtk {

// Takes over every download the engine starts in `context`. Without this the engine
// saves a page's download at once, unasked, under the name the page chose, and into the
// home folder when no download folder is configured. Here each download waits for the
// user's answer to a dialog that names the file and the folder, in the words the core's
// BackendHost::download_question gives; one question is open at a time, and a download
// that comes while it is open, for which there is no usable download folder, or which
// the core refuses, is refused. A refused or failed download leaves no file behind. The
// core is reached through `engine`.
void guard_downloads(WebKitWebContext* context, EngineHost& engine);

}  // namespace webshell::gtk
