// The Korean page shown when the hosted application cannot be reached, with a retry button.
#include "offline_page.hpp"

#include <string_view>

#include "webshell/html_text.hpp"
#include "webshell/url.hpp"

namespace tovarin {
using webshell::html_escape;
using webshell::replace_all;

namespace {

struct Wording {
    const char* heading;
    // HTML; {{HOST}} and {{STATUS}} are filled in. The host is a name of any sound, so no
    // particle whose form follows the last sound (이/가, 은/는, 을/를) comes right after it.
    const char* detail;
    const char* closing;  // the line under the button
};

constexpr const char* kBackOnceConnected = "연결되면 위젯이 자동으로 다시 불러옵니다.";

Wording wording_for(webshell::LoadFailure failure) {
    using webshell::LoadFailure;
    switch (failure) {
        case LoadFailure::NoConnection:
            return {"인터넷에 연결되어 있지 않아요", "네트워크 연결을 확인해 주세요.<br>연결되면 자동으로 다시 불러옵니다.",
                    kBackOnceConnected};
        case LoadFailure::NotAnswering:
            return {"서버가 응답하지 않아요", "{{HOST}}에 연결할 수 없어요.<br>잠시 후 자동으로 다시 시도합니다.",
                    kBackOnceConnected};
        case LoadFailure::InsecureConnection:
            return {"안전한 연결을 만들 수 없어요",
                    "{{HOST}}의 보안 연결(인증서)에 문제가 있어 열지 않았어요.<br>잠시 후 자동으로 다시 시도합니다.",
                    kBackOnceConnected};
        case LoadFailure::ServerError:
            // The connection works: it is the server that has to recover.
            return {"서버에 문제가 생겼어요", "{{HOST}} 서버가 오류({{STATUS}})를 알렸어요.<br>잠시 후 자동으로 다시 시도합니다.",
                    "서버가 정상으로 돌아오면 위젯이 자동으로 다시 불러옵니다."};
    }
    return {"페이지를 열 수 없어요", "잠시 후 자동으로 다시 시도합니다.", kBackOnceConnected};
}

// Inline style and script only: the page must show without any network, and it loads
// nothing else.
constexpr std::string_view kTemplate = R"html(<!DOCTYPE html>
<html lang="ko">
<head>
<meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; style-src 'unsafe-inline'; script-src 'unsafe-inline'">
<meta name="viewport" content="width=device-width, initial-scale=1.0">
<title>파듬 · 학급활동 키트</title>
<style>
*{box-sizing:border-box}
html,body{margin:0}
body{min-height:100vh;padding:24px;display:flex;align-items:center;justify-content:center;background:#eef0f4;color:#1a1f2e;font-family:-apple-system,BlinkMacSystemFont,system-ui,"Segoe UI","Pretendard","Apple SD Gothic Neo",sans-serif}
.panel{width:100%;max-width:360px;padding:32px 28px;background:#fff;border-radius:16px;box-shadow:0 4px 24px rgba(31, 49, 99, 0.08);text-align:center}
.logo{width:64px;height:64px;margin:0 auto 20px;padding:6px;background:#f4f6fb;border-radius:16px;display:grid;grid-template-columns:1fr 1fr;grid-template-rows:1fr 1fr;gap:4px}
.logo span{border-radius:6px}
.logo span:nth-child(1){background:#1f3163}
.logo span:nth-child(2){background:#e2a03f}
.logo span:nth-child(3){background:#d9544d}
.logo span:nth-child(4){background:#2ba66b}
h1{margin:0 0 8px;font-size:18px;font-weight:700;color:#2f4d8a}
p{margin:0 0 16px;font-size:13px;color:#6b7280;line-height:1.6}
.host{display:inline-block;margin:0 0 20px;padding:6px 12px;font:12px ui-monospace,SFMono-Regular,Menlo,Consolas,monospace;color:#2f4d8a;background:#dde6f5;border-radius:8px;word-break:break-all}
button{display:block;margin:0 auto;padding:10px 20px;font:inherit;font-size:14px;font-weight:600;color:#fff;background:#2f4d8a;border:none;border-radius:10px;cursor:pointer}
button:hover{background:#1f3a6f}
.note{margin:16px 0 0;font-size:12px;color:#6b7280}
</style>
</head>
<body>
<main class="panel">
<div class="logo" aria-hidden="true"><span></span><span></span><span></span><span></span></div>
<h1>{{HEADING}}</h1>
<p>{{DETAIL}}</p>
<div class="host">{{HOST}}</div>
<button type="button" id="retry" data-url="{{URL}}">다시 시도</button>
<p class="note">{{CLOSING}}</p>
</main>
<script>
(function () {
  // The address lives in the markup so it is never spliced into script source.
  var btn = document.getElementById("retry");
  var url = btn.getAttribute("data-url");
  btn.addEventListener("click", function () { location.href = url; });
})();
</script>
</body>
</html>
)html";

}  // namespace

std::string offline_page(const webshell::ErrorPageRequest& request) {
    // Only web addresses get a button: anything else (javascript:, say) is never loaded.
    auto url = webshell::parse_url(request.url);
    if (!url || (url->scheme != "http" && url->scheme != "https")) return {};
    const std::string host = url->host_and_port();

    const Wording words = wording_for(request.failure);
    std::string detail = words.detail;
    replace_all(detail, "{{STATUS}}", std::to_string(request.http_status));
    replace_all(detail, "{{HOST}}", html_escape(host));

    // Each placeholder once, filled from the back so that the earlier positions hold
    // and nothing filled in is taken for a placeholder.
    std::string page(kTemplate);
    const auto at_heading = page.find("{{HEADING}}");
    const auto at_detail = page.find("{{DETAIL}}");
    const auto at_host = page.find("{{HOST}}");
    const auto at_url = page.find("{{URL}}");
    const auto at_closing = page.find("{{CLOSING}}");
    page.replace(at_closing, 11, words.closing);
    page.replace(at_url, 7, html_escape(url->serialize()));
    page.replace(at_host, 8, html_escape(host));
    page.replace(at_detail, 10, detail);
    page.replace(at_heading, 11, words.heading);
    return page;
}

}  // namespace tovarin
