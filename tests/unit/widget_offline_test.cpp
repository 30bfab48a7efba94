// The widget when its hosted application cannot be reached: its own Korean page shows in
// main, retries follow on the shell's timer, the network coming back and a success.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string_view>
#include <utility>

#include "offline_page.hpp"
#include "tables.hpp"
#include "widget_harness.hpp"

namespace {

using webshell::LoadFailure;
using webshell::LoadOutcome;
using Error = LoadOutcome::Error;
using std::chrono::milliseconds;

// Plays the engine's part for a started widget: the tests deliver load results and network signals
// by hand, move the backend's clock, and read which error pages, load requests and timers
// resulted. A failure to reach the application shows a page and arms a timer, and the timer or a
// returning network starts the next attempt. Repeated failures lengthen the delay from 3000 to
// 6000 ms. Later tests call offline_page directly and search the HTML it returns. Time moves only
// through advance(), so the delays are checked exactly and without waiting.
class WidgetOffline : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(w.start());
        // Taken from main's own configuration, so the results delivered later name the address the
        // window was made with.
        app_url = main().config.url.text();
    }

    // Gives a reference to the backend's record, so it is called again after each event and not
    // kept.
    const webshell::HeadlessBackend::WindowState& main() { return w.main_state(); }
    // A status of 0 stands for a load that ended without an HTTP answer.
    void fail_load(Error error, int status = 0) { w.backend().deliver_load_finished("main", {app_url, error, status}); }

    widget_test::Widget w;
    std::string app_url;  // the compiled-in hosted address
};

TEST_F(WidgetOffline, AFailedStartShowsTheKoreanPageForTheHostedAddress) {
    w.backend().deliver_load_started("main", app_url);
    fail_load(Error::CannotConnect);
    // Fatal, because the next line indexes the first page.
    ASSERT_EQ(main().error_pages.size(), 1u);
    const auto& page = main().error_pages[0];
    EXPECT_EQ(page.failed_url, app_url) << "shown for the failed address, not under the local origin";
    EXPECT_NE(page.html.find("서버가 응답하지 않아요"), std::string::npos);
    EXPECT_NE(page.html.find("다시 시도"), std::string::npos);
    EXPECT_NE(page.html.find("data-url=\"" + app_url + "\""), std::string::npos) << "the button's address";
    // Exactly one timer, with the first delay.
    EXPECT_EQ(w.backend().timers(), std::vector<milliseconds>{milliseconds(3000)});
    EXPECT_TRUE(main().loads.empty()) << "no retry before its time";
}

TEST_F(WidgetOffline, RetriesComeOneAtATimeAndStopOnceTheApplicationLoads) {
    fail_load(Error::NameNotResolved);
    // Together with the 1 ms below, this pins the retry to exactly 3000 ms.
    w.backend().advance(milliseconds(2999));
    EXPECT_TRUE(main().loads.empty());
    w.backend().advance(milliseconds(1));
    // The list holds the loads the shell asked for; failures delivered by the test do not add to
    // it.
    EXPECT_EQ(main().loads, std::vector<std::string>{app_url});
    EXPECT_TRUE(w.backend().timers().empty()) << "nothing else waits while the attempt is under way";
    // The signal starts no second load, but it is not lost: it resets the delay, so the failure
    // that follows arms 3000 ms and not 6000.
    w.backend().deliver_network_available();
    EXPECT_EQ(main().loads.size(), 1u) << "never a second attempt while one is in flight";

    fail_load(Error::NameNotResolved);
    EXPECT_EQ(main().error_pages.size(), 2u);
    EXPECT_EQ(w.backend().timers(), std::vector<milliseconds>{milliseconds(3000)})
        << "the network came back during the attempt: the delays start over";
    w.backend().advance(milliseconds(3000));
    ASSERT_EQ(main().loads.size(), 2u);
    // No network signal came during this attempt, so the delay doubles.
    fail_load(Error::NameNotResolved);
    EXPECT_EQ(w.backend().timers(), std::vector<milliseconds>{milliseconds(6000)});
    w.backend().advance(milliseconds(6000));
    ASSERT_EQ(main().loads.size(), 3u);

    w.backend().deliver_load_started("main", app_url);
    w.backend().deliver_load_finished("main", {app_url, Error::None, 200});
    // Ten minutes, far beyond any delay seen so far, would bring out a timer that survived the
    // success.
    w.backend().advance(milliseconds(10 * 60 * 1000));
    w.backend().deliver_network_available();
    EXPECT_EQ(main().loads.size(), 3u) << "no retry after the application loaded";
    // One page for each of the three failures; the success adds none.
    EXPECT_EQ(main().error_pages.size(), 3u);
}

TEST_F(WidgetOffline, TheNetworkComingBackRetriesAtOnce) {
    fail_load(Error::NoNetwork);
    EXPECT_NE(main().error_pages.at(0).html.find("인터넷에 연결되어 있지 않아요"), std::string::npos);
    // The clock has not moved, so the load that follows comes from the signal and not from the
    // timer.
    w.backend().deliver_network_available();
    EXPECT_EQ(main().loads, std::vector<std::string>{app_url});
    // Reaches the time of the timer that the failure armed. If it still acted, there would be a
    // second load.
    w.backend().advance(milliseconds(3000));
    EXPECT_EQ(main().loads.size(), 1u) << "the timer armed before is void";
}

TEST_F(WidgetOffline, TheRetryButtonsNavigationIsTheAttempt) {
    fail_load(Error::TimedOut);
    // The button is a plain navigation: the engine reports it like any other load.
    w.backend().deliver_load_started("main", app_url);
    // The timer from the failure comes due while the user's own attempt is running. That attempt
    // was started by the page, so the list of requested loads stays empty.
    w.backend().advance(milliseconds(3000));
    EXPECT_TRUE(main().loads.empty()) << "the timer yields to the attempt under way";
    fail_load(Error::TimedOut);
    // Long enough for the doubled delay. Once its load is requested, that attempt is in flight and
    // no other follows.
    w.backend().advance(milliseconds(6000));
    EXPECT_EQ(main().loads.size(), 1u);
}

TEST_F(WidgetOffline, AFailedLoadRequestWaitsForTheNextTurn) {
    fail_load(Error::CannotConnect);
    // Makes the request itself fail, so the engine reports no load result. The shell must arm the
    // next timer on its own.
    w.backend().inject_fault(widget_test::Op::LoadUrl, "the engine is busy");
    w.backend().advance(milliseconds(3000));
    // A refused request lengthens the delay just as a failed load does.
    EXPECT_EQ(w.backend().timers(), std::vector<milliseconds>{milliseconds(6000)});
    w.backend().clear_fault(widget_test::Op::LoadUrl);
    w.backend().advance(milliseconds(6000));
    // Only the second request is listed; the refused one left no entry.
    EXPECT_EQ(main().loads, std::vector<std::string>{app_url});
}

TEST_F(WidgetOffline, CancelledLoadsAndOtherStatusesLeaveThePageAlone) {
    fail_load(Error::Cancelled);
    // A 404 is an answer from the server, so the application counts as reached and its response
    // stays in view.
    w.backend().deliver_load_finished("main", {app_url, Error::None, 404});
    w.backend().deliver_load_finished("main", {app_url, Error::Other, 0});
    EXPECT_TRUE(main().error_pages.empty());
    EXPECT_TRUE(w.backend().timers().empty());
}

// The page itself, for each failure.
TEST(OfflinePage, SaysWhatHappenedInKorean) {
    struct Case {
        LoadFailure failure;
        int status;
        // Fragments that must each appear somewhere in the page.
        std::vector<std::string> texts;
        std::string closing;  // the line under the button
    };
    // The port is there to show that the page names host and port together, without scheme or
    // path.
    const std::string url = "https://tovarin.example:8443/";
    const std::string once_connected = "연결되면 위젯이 자동으로 다시 불러옵니다.";
    // The first three failures share a closing line about the connection. A server error has its
    // own, since the connection worked, and its text carries the status, 503 here.
    const Case cases[] = {
        {LoadFailure::NoConnection, 0, {"인터넷에 연결되어 있지 않아요", "네트워크 연결을 확인해 주세요."}, once_connected},
        {LoadFailure::NotAnswering, 0, {"서버가 응답하지 않아요", "tovarin.example:8443에 연결할 수 없어요."}, once_connected},
        {LoadFailure::InsecureConnection, 0, {"안전한 연결을 만들 수 없어요", "tovarin.example:8443의 보안 연결(인증서)"},
         once_connected},
        {LoadFailure::ServerError, 503, {"서버에 문제가 생겼어요", "tovarin.example:8443 서버가 오류(503)를 알렸어요."},
         "서버가 정상으로 돌아오면 위젯이 자동으로 다시 불러옵니다."},
    };
    for (const auto& c : cases) {
        const std::string page = tovarin::offline_page({c.failure, url, c.status});
        for (const auto& text : c.texts) EXPECT_NE(page.find(text), std::string::npos) << text;
        // Matched with its tags, so the closing must be the whole paragraph and not part of a
        // longer one.
        EXPECT_NE(page.find("<p class=\"note\">" + c.closing + "</p>"), std::string::npos) << c.closing;
        EXPECT_NE(page.find("<html lang=\"ko\">"), std::string::npos);
        EXPECT_NE(page.find("<div class=\"host\">tovarin.example:8443</div>"), std::string::npos);
        EXPECT_NE(page.find("다시 시도"), std::string::npos);
        EXPECT_EQ(page.find("{{"), std::string::npos) << "every placeholder filled";
    }
}

// A host name ends in any sound: 가 after "….com" reads wrongly, and 이 after "….kr"
// would be wrong the other way. What follows the host never depends on its last sound.
TEST(OfflinePage, NoParticleAfterTheHostDependsOnItsLastSound) {
    // The particles 에 and 의 keep one form after a vowel or a consonant, unlike 이/가, so they may
    // follow any host.
    const std::string allowed_after[] = {"<", "/", " ", "에", "의"};  // markup, the address, text
    for (const char* host : {"school.com", "tovarin.example", "app.kr", "127.0.0.1:47831", "[::1]:8080"}) {
        for (auto [failure, status] : {std::pair{LoadFailure::NoConnection, 0}, std::pair{LoadFailure::NotAnswering, 0},
                                       std::pair{LoadFailure::InsecureConnection, 0},
                                       std::pair{LoadFailure::ServerError, 502}}) {
            const std::string page = tovarin::offline_page({failure, std::string("http://") + host + "/", status});
            ASSERT_FALSE(page.empty()) << host;
            int seen = 0;
            // Visits every occurrence; moving on by one character skips none.
            for (auto at = page.find(host); at != std::string::npos; at = page.find(host, at + 1)) {
                // The text right after the host. In the box it begins with "<", and in the
                // button's address with "/".
                const std::string_view after = std::string_view(page).substr(at + std::string_view(host).size());
                const bool fine = std::ranges::any_of(allowed_after, [&](const std::string& a) { return after.starts_with(a); });
                // Twelve bytes, not characters, so the excerpt may end inside a Hangul character.
                EXPECT_TRUE(fine) << host << " is followed by: " << after.substr(0, 12);
                ++seen;
            }
            EXPECT_GE(seen, 2) << host << ": in the box, and on the button's address";
        }
    }
}

TEST(OfflinePage, LoadsNothingAndKeepsTheLoadingPagesColours) {
    const std::string page = tovarin::offline_page({LoadFailure::NotAnswering, "http://127.0.0.1:47831/", 0});
    // The page's own policy forbids loading anything; the search below also rules out markup that
    // would try. The policy's "default-src" does not match "src=", as no equals sign follows it.
    EXPECT_NE(page.find("default-src 'none'"), std::string::npos);
    for (const char* loads : {"src=", "href=", "url(", "@import", "<link", "<iframe"})
        EXPECT_EQ(page.find(loads), std::string::npos) << loads;
    const auto loading = tovarin::tables::assets().get("/index.html");
    ASSERT_TRUE(loading);
    const std::string loading_page(loading->begin(), loading->end());
    // Each colour is looked for in both pages, so changing it in only one of them fails, and the
    // message tells which page lacks it.
    for (const char* colour : {"#eef0f4", "#1a1f2e", "#2f4d8a", "#1f3a6f", "#dde6f5", "#6b7280", "#1f3163", "#e2a03f",
                               "#d9544d", "#2ba66b", "rgba(31, 49, 99, 0.08)"}) {
        EXPECT_NE(loading_page.find(colour), std::string::npos) << colour << " (loading page)";
        EXPECT_NE(page.find(colour), std::string::npos) << colour;
    }
}

TEST(OfflinePage, TheAddressCannotBreakOutOfTheMarkup) {
    const std::string page =
        tovarin::offline_page({LoadFailure::NotAnswering, "https://app.example/a\"><script>alert(1)</script>?q='x'", 0});
    // The address is still a web address, so a page must be made; an empty result would pass the
    // search below without showing anything.
    ASSERT_FALSE(page.empty());
    EXPECT_EQ(page.find("<script>alert"), std::string::npos);
    std::smatch m;
    // Captures up to the next double quote. An unescaped quote from the address would end the
    // capture early, at "/a", and the search for the script tag above covers that case.
    ASSERT_TRUE(std::regex_search(page, m, std::regex("data-url=\"([^\"]*)\"")));
    EXPECT_EQ(m[1].str().find_first_of("<>'"), std::string::npos) << m[1];
}

TEST(OfflinePage, NoPageForAddressesThatAreNotWebAddresses) {
    // The widget's own local address is refused like the others, so only web addresses get a page;
    // the result for the rest is an empty string.
    for (const char* url : {"javascript:alert(1)", "tovarin://localhost/index.html", "not a url", "file:///etc/passwd"})
        EXPECT_EQ(tovarin::offline_page({LoadFailure::NoConnection, url, 0}), "") << url;
}

}  // namespace
