// The widget's question before a page's download is saved: Korean, naming the file and the folder.
#pragma once

#include <optional>

#include "webshell/backend.hpp"

namespace tovarin {

// Every download is put to the user.
std::optional<webshell::DownloadQuestion> download_question(const webshell::DownloadOffer& offer);

}  // namespace tovarin
