// The widget's question before a page's download is saved, as the shell gets it through
// the application it assembled: Korean, with the file and the folder named.
#include <gtest/gtest.h>

#include "widget_harness.hpp"

namespace {

TEST(WidgetDownloadQuestion, EveryDownloadIsPutToTheUserInKoreanNamingFileAndFolder) {
    widget_test::Widget w;
    ASSERT_NO_FATAL_FAILURE(w.start());
    const webshell::DownloadOffer offers[] = {
        {"숙제 (1).pdf", "/home/user/다운로드"},
        {"report.txt", "/srv/downloads"},
    };
    for (const auto& offer : offers) {
        auto question = w.backend().offer_download(offer);
        ASSERT_TRUE(question) << offer.file_name;
        EXPECT_EQ(question->title, "파일 저장");
        EXPECT_EQ(question->question, "이 파일을 저장할까요?");
        EXPECT_EQ(question->detail, "파일: " + offer.file_name + "\n폴더: " + offer.folder);
        EXPECT_EQ(question->save_label, "저장(_S)");
        EXPECT_EQ(question->cancel_label, "취소(_C)");
    }
}

}  // namespace
