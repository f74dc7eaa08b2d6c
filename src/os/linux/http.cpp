// HTTP on Linux through libcurl's multi interface, so that silence can be bounded in
// milliseconds.
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>

#include "os/linux/linux_os.h"
#include "os/strings.h"

namespace zoravin::os {

namespace {

struct Transfer {
    const HttpHandlers* handlers = nullptr;
    CURL* easy = nullptr;
    HttpResponseHead head;
    std::string location;  // of the header block being read
    bool head_sent = false;
    bool aborted = false;
    bool request_sent = false;
    std::chrono::steady_clock::time_point last_activity;

    void stage(HttpStage reached) {
        if (handlers->on_stage) handlers->on_stage(reached);
    }
    // At the end of the response's header block.
    void send_head() {
        head_sent = true;
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        stage(HttpStage::Answered);
        curl_off_t length = -1;
        curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        head.status = static_cast<int>(status);
        if (length >= 0) head.content_length = static_cast<std::uint64_t>(length);
        head.location = location;
        if (handlers->on_head && !handlers->on_head(head)) aborted = true;
    }
};

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    t->last_activity = std::chrono::steady_clock::now();
    const std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) t->location.clear();  // a new header block
    if (strings::ascii_lower(line.substr(0, std::min<std::size_t>(line.size(), 9))) == "location:")
        t->location = std::string(trimmed(line.substr(9)));
    if (trimmed(line).empty() && !t->head_sent) {
        long status = 0;
        curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
        if (status >= 100 && status < 200) return size * count;  // an interim answer; the real one follows
        t->send_head();
        if (t->aborted) return 0;
    }
    return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    t->last_activity = std::chrono::steady_clock::now();
    if (!t->head_sent) t->send_head();
    if (t->aborted) return 0;
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(data), size * count);
    if (t->handlers->on_data && !t->handlers->on_data(bytes)) {
        t->aborted = true;
        return 0;
    }
    return size * count;
}

// The only sure sign that the request went out: silence is counted from there.
int on_debug(CURL*, curl_infotype type, char*, std::size_t, void* user) {
    auto* t = static_cast<Transfer*>(user);
    if (type == CURLINFO_HEADER_OUT && !t->request_sent) {
        t->request_sent = true;
        t->stage(HttpStage::Sent);
    }
    if (type == CURLINFO_HEADER_OUT || type == CURLINFO_HEADER_IN || type == CURLINFO_DATA_IN)
        t->last_activity = std::chrono::steady_clock::now();
    return 0;
}

}  // namespace

Result<HttpResult> LinuxOs::send_http_get(const HttpRequest& request, const HttpHandlers& handlers) {
    static std::once_flag once;
    static bool global_ok = false;
    std::call_once(once, [] { global_ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
    if (!global_ok) return make_error("cannot start the HTTP library");

    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), curl_easy_cleanup);
    std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)> multi(curl_multi_init(), curl_multi_cleanup);
    if (!easy || !multi) return make_error("cannot start an HTTP request");
    const auto reach = [&](HttpStage stage) {
        if (handlers.on_stage) handlers.on_stage(stage);
    };
    reach(HttpStage::Opened);
    curl_slist* header_list = nullptr;
    for (const auto& [name, value] : request.headers)
        header_list = curl_slist_append(header_list, (name + ": " + value).c_str());
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(header_list, curl_slist_free_all);

    Transfer t;
    t.handlers = &handlers;
    t.easy = easy.get();
    t.last_activity = std::chrono::steady_clock::now();
    char error_text[CURL_ERROR_SIZE] = {};
    const HttpTimeouts& to = request.timeouts;
    CURL* e = easy.get();
    if (curl_easy_setopt(e, CURLOPT_URL, request.url.c_str()) != CURLE_OK)
        return make_error("cannot address " + request.url);
    reach(HttpStage::Connected);
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect is the caller's to judge and follow.
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(e, CURLOPT_DEBUGFUNCTION, on_debug);
    curl_easy_setopt(e, CURLOPT_DEBUGDATA, &t);
    curl_easy_setopt(e, CURLOPT_VERBOSE, 1L);  // feeds on_debug; nothing is printed
    if (headers) curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
    if (!request.extra_ca_file.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, request.extra_ca_file.c_str());
    if (to.resolve_ms + to.connect_ms > 0)
        curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(to.resolve_ms) + to.connect_ms);

    // Until the request is out, resolving, connecting and sending share their budgets; after
    // that the receive time-out bounds each silence.
    const long long before_sent =
        static_cast<long long>(std::max(0, to.resolve_ms)) + std::max(0, to.connect_ms) + std::max(0, to.send_ms);
    const long long silence = std::max(0, to.receive_ms);

    if (curl_multi_add_handle(multi.get(), e) != CURLM_OK) return make_error("cannot start an HTTP request");
    reach(HttpStage::Requested);
    bool timed_out = false;
    for (;;) {
        int running = 0;
        if (const CURLMcode mc = curl_multi_perform(multi.get(), &running); mc != CURLM_OK) {
            curl_multi_remove_handle(multi.get(), e);
            return make_error(curl_multi_strerror(mc));
        }
        if (running == 0) break;
        long long wait = 100;
        if (const long long limit = t.request_sent ? silence : before_sent; limit > 0) {
            const auto quiet = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                                     t.last_activity)
                                   .count();
            if (quiet >= limit) {
                timed_out = true;
                break;
            }
            wait = std::min(wait, limit - quiet);
        }
        curl_multi_poll(multi.get(), nullptr, 0, static_cast<int>(std::max(1LL, wait)), nullptr);
    }
    CURLcode code = CURLE_OK;
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi.get(), &left))
        if (msg->msg == CURLMSG_DONE) code = msg->data.result;
    curl_multi_remove_handle(multi.get(), e);

    if (t.aborted) return HttpResult{t.head, true};
    if (timed_out) return make_error("the server did not answer in time");
    if (code != CURLE_OK) return make_error(*error_text ? std::string(error_text) : curl_easy_strerror(code));
    if (!t.head_sent) t.send_head();  // an answer without a body
    return HttpResult{t.head, t.aborted};
}
}  // namespace zoravin::os
