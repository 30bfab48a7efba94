// The widget's question before a page's download is saved: Korean, naming the file and the folder.
#include "download_question.hpp"

namespace tovarin {

std::optional<webshell::DownloadQuestion> download_question(const webshell::DownloadOffer& offer) {
    return webshell::DownloadQuestion{
        .title = "파일 저장",
        .question = "이 파일을 저장할까요?",
        .detail = "파일: " + offer.file_name + "\n폴더: " + offer.folder,
        .save_label = "저장(_S)",
        .cancel_label = "취소(_C)",
    };
}

}  // namespace tovarin
