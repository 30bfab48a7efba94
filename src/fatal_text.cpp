// The Korean texts of a fatal failure, chosen by the kind the shell gave it.
#include "fatal_text.hpp"

namespace tovarin {
namespace {

using webshell::ErrorKind;

constexpr std::string_view kDetail = "\n\n자세한 정보: ";

// What happened and what to do, for the user; `subject` is what the kind names.
std::string explanation(ErrorKind kind, const std::string& subject) {
    switch (kind) {
        case ErrorKind::RuntimeMissing:
            return "파듬 위젯을 실행하려면 Microsoft Edge WebView2 런타임이 필요한데, 이 컴퓨터에 설치되어 있지 "
                   "않습니다.\n런타임을 내려받는 페이지를 열까요? 그 페이지에서 Evergreen 런타임을 설치한 뒤 "
                   "파듬 위젯을 다시 실행해 주세요.";
        case ErrorKind::EngineFailed:
            return "Microsoft Edge WebView2 런타임이 제대로 동작하지 않아 파듬 위젯을 실행할 수 없습니다.\n런타임을 "
                   "내려받는 페이지를 열까요? 그 페이지에서 Evergreen 런타임을 다시 설치한 뒤 파듬 위젯을 다시 "
                   "실행해 주세요.";
        case ErrorKind::DataFolderUnusable:
            return "파듬 위젯의 데이터 폴더를 만들거나 사용할 수 없습니다.\n폴더: " + subject +
                   "\n이 폴더에 쓸 권한이 있는지, 같은 이름의 파일이 있지 않은지 확인해 주세요.";
        case ErrorKind::DataFolderInUse:
            return "다른 프로그램이 파듬 위젯의 데이터 폴더를 다른 설정으로 사용하고 있습니다.\n폴더: " + subject +
                   "\n그 프로그램을 닫거나 컴퓨터를 다시 시작한 뒤 파듬 위젯을 다시 실행해 주세요.";
        case ErrorKind::General:
            break;
    }
    return "파듬 위젯을 실행하지 못했습니다.";
}

// The kinds whose remedy is a download: the box offers to open the page. Without an
// address it only tells.
bool offers_download(ErrorKind kind) { return kind == ErrorKind::RuntimeMissing || kind == ErrorKind::EngineFailed; }

}  // namespace

std::string fatal_log_line(const webshell::Error& failure) { return std::string(kStartFailure) + failure.message; }

FatalNotice fatal_notice(const webshell::Error& failure) {
    // A kind that names something it was not given speaks in general terms.
    const bool complete = failure.kind == ErrorKind::General || !failure.subject.empty();
    const ErrorKind kind = complete ? failure.kind : ErrorKind::General;
    FatalNotice notice;
    notice.text = explanation(kind, failure.subject) + std::string(kDetail) + failure.message;
    if (offers_download(kind)) notice.open_on_yes = failure.subject;
    return notice;
}

}  // namespace tovarin
