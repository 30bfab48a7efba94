// What the widget's fatal report says, by the kind of failure: Korean first, the
// technical text after, and a download offered where one is the remedy.
#include <gtest/gtest.h>

#include "fatal_text.hpp"

namespace {

using webshell::Error;
using webshell::ErrorKind;

// Feeds failures of each kind through fatal_notice and fatal_log_line and compares the complete
// texts. A failure carries a technical message, a kind and a detail, and the kind decides how the
// detail is used: as an address to open or as a folder named in the text. The message ends the
// notice in every case and is all the log line adds to its prefix.
constexpr const char* kDownload = "https://developer.microsoft.com/microsoft-edge/webview2/";
constexpr const char* kFolder = "C:\\Users\\교사\\AppData\\Local\\com.dravenko.tovarin.widget";
constexpr const char* kGeneral = "파듬 위젯을 실행하지 못했습니다.";

TEST(WidgetFatalText, EachKindIsExplainedInKoreanWithTheTechnicalTextAfter) {
    struct Case {
        const char* name;
        // Built from the message, then the kind, then the address or folder. The first row gives
        // the message alone and gets the general text.
        Error failure;
        std::string explanation;
        // The address to open if the user agrees. Empty means nothing is offered, as in the folder
        // rows: their folder appears in the text but is not something to open.
        std::string open_on_yes;
    };
    const Case cases[] = {
        {"general", Error("failed to create window main: cannot create window main: Access denied."), kGeneral, ""},
        {"runtime missing",
         Error("the Microsoft Edge WebView2 Runtime is not installed (0x80070002)", ErrorKind::RuntimeMissing, kDownload),
         "파듬 위젯을 실행하려면 Microsoft Edge WebView2 런타임이 필요한데, 이 컴퓨터에 설치되어 있지 않습니다.\n"
         "런타임을 내려받는 페이지를 열까요? 그 페이지에서 Evergreen 런타임을 설치한 뒤 파듬 위젯을 다시 실행해 "
         "주세요.",
         kDownload},
        {"engine failed",
         Error("the WebView2 Runtime 140.0.3485.0 cannot start the web view engine (0x80004005)",
               ErrorKind::EngineFailed, kDownload),
         "Microsoft Edge WebView2 런타임이 제대로 동작하지 않아 파듬 위젯을 실행할 수 없습니다.\n런타임을 내려받는 "
         "페이지를 열까요? 그 페이지에서 Evergreen 런타임을 다시 설치한 뒤 파듬 위젯을 다시 실행해 주세요.",
         kDownload},
        {"data folder unusable",
         Error("its data folder cannot be created or used (0x80070005)", ErrorKind::DataFolderUnusable, kFolder),
         std::string("파듬 위젯의 데이터 폴더를 만들거나 사용할 수 없습니다.\n폴더: ") + kFolder +
             "\n이 폴더에 쓸 권한이 있는지, 같은 이름의 파일이 있지 않은지 확인해 주세요.",
         ""},
        {"data folder in use",
         Error("its data folder is in use by another program with other settings (0x8007139f)",
               ErrorKind::DataFolderInUse, kFolder),
         std::string("다른 프로그램이 파듬 위젯의 데이터 폴더를 다른 설정으로 사용하고 있습니다.\n폴더: ") + kFolder +
             "\n그 프로그램을 닫거나 컴퓨터를 다시 시작한 뒤 파듬 위젯을 다시 실행해 주세요.",
         ""},
        // A kind without what it names speaks in general terms and offers nothing.
        {"runtime missing, no address", Error("no runtime", ErrorKind::RuntimeMissing), kGeneral, ""},
        {"in use, no folder", Error("in use", ErrorKind::DataFolderInUse), kGeneral, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const tovarin::FatalNotice notice = tovarin::fatal_notice(c.failure);
        // The explanation and the technical text are separated by an empty line. The row "in use,
        // no folder" therefore ends in "\n\n자세한 정보: in use".
        EXPECT_EQ(notice.text, c.explanation + "\n\n자세한 정보: " + c.failure.message);
        // Compared in every row, so a kind that lost its address must also lose the offer.
        EXPECT_EQ(notice.open_on_yes, c.open_on_yes);
        // Standard error keeps the technical text alone, after the start-failure prefix.
        EXPECT_EQ(tovarin::fatal_log_line(c.failure), "파듬 위젯 실행 실패: " + c.failure.message);
    }
}

}  // namespace
