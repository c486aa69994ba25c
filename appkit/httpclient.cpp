/*
 * Runs each request on a fresh easy handle, set up in Perform for both GET and POST. Without a
 * cancel object curl_easy_perform does the work; with one, the handle is driven through a multi
 * handle of its own, whose poll another thread can wake. Either way the caller gets a libcurl easy
 * code and the body appended to its string.
 */
#include "httpclient.h"

#include <curl/curl.h>

#include "httpcancel.h"

#include <climits>
#include <cstdlib>

namespace {
// libcurl may deliver a body in several pieces. Returning any other count than it passed would
// make it fail the transfer.
size_t AppendReply(char* data, size_t size, size_t count, void* userdata) {
    static_cast<std::string*>(userdata)->append(data, size * count);
    return size * count;
}

}  // namespace

HttpClient::HttpClient() {
    curl_global_init(CURL_GLOBAL_ALL);
    atexit(curl_global_cleanup);
}

HttpClient* HttpClient::GetInstance() {
    static HttpClient* instance = new HttpClient;
    return instance;
}

int HttpClient::Get(const std::string& url, std::string& reply, HttpCancel* cancel) {
    return Perform(url, nullptr, reply, cancel);
}

int HttpClient::Post(const std::string& url, const std::string& body, std::string& reply) {
    return Perform(url, &body, reply, nullptr);
}

int HttpClient::Perform(const std::string& url, const std::string* body, std::string& reply,
                        HttpCancel* cancel) {
    CURL* curl = curl_easy_init();
    if (!curl) return CURLE_FAILED_INIT;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    if (body) {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        // Sized explicitly, so a stray NUL byte never cuts the body short.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
        // libcurl keeps this pointer without copying, so body must stay unchanged until the
        // transfer ends.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body->c_str());
    }
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, nullptr);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, AppendReply);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
    const int result = cancel ? PerformCancellable(curl, *cancel) : curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    return result;
}

int HttpClient::PerformCancellable(void* curl, HttpCancel& cancel) {
    CURLM* multi = curl_multi_init();
    if (!multi) return CURLE_FAILED_INIT;
    // This is what remains when enter refuses or the loop ends by a cancel; the other ways out
    // overwrite it.
    int result = CURLE_ABORTED_BY_CALLBACK;
    if (curl_multi_add_handle(multi, curl) != CURLM_OK) {
        result = CURLE_FAILED_INIT;
    } else if (cancel.enter(multi)) {
        for (int running = 1; !cancel.cancelled();) {
            if (curl_multi_perform(multi, &running) != CURLM_OK) {
                result = CURLE_FAILED_INIT;
                break;
            }
            if (!running) {
                int left = 0;
                const CURLMsg* done = curl_multi_info_read(multi, &left);
                // Once nothing runs, the transfer's own code, such as a time-out, is in the multi
                // handle's message queue.
                result = done && done->msg == CURLMSG_DONE ? done->data.result : CURLE_FAILED_INIT;
                break;
            }
            // Waits for traffic, a wake-up or one second. A wake-up sent just before the poll is
            // not lost: libcurl makes the next poll return at once.
            curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
        }
        // Must precede the clean-up below, or a cancel could wake a freed handle.
        cancel.leave(multi);
    }
    curl_multi_remove_handle(multi, curl);
    curl_multi_cleanup(multi);
    return result;
}

void UrlEscape(std::string& text) {
    // The length is passed to libcurl as an int. For empty text that is 0, which makes libcurl
    // measure the string itself and again find nothing.
    if (text.size() > static_cast<size_t>(INT_MAX)) return;
    // libcurl ignores the handle for escaping, so this works before any request was made.
    char* escaped = curl_easy_escape(nullptr, text.data(), static_cast<int>(text.size()));
    if (!escaped) return;
    text = escaped;
    curl_free(escaped);
}
